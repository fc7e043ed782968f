#include "framework/framework_commands.hpp"

#include "framework/gui_app.hpp"
#include "lib/acl.hpp"

namespace qv {

FrameworkCommands::FrameworkCommands(GuiApp& app) : app_(app) {}

void FrameworkCommands::handle(AppWindow& caller, bool from_app_origin, const std::string& key, const json& args,
                               std::shared_ptr<Responder> responder) {
  if (!acl_allows(key, caller.label, caller.label, from_app_origin)) {
    responder->respond(Answer::error(acl_refusal(key)));
    return;
  }
  auto it = handlers_.find(key);
  if (it == handlers_.end()) {
    responder->respond(Answer::error(key + " is not supported on this platform"));
    return;
  }
  it->second(caller, args, std::move(responder));
}

}  // namespace qv
