/*
 * Looks up a command's handler by its key and runs it; a refusal, an unknown key or a
 * std::exception from the handler becomes an error answer.
 */
#include "framework/framework_commands.hpp"

#include <vector>

#include "framework/gui_app.hpp"
#include "lib/acl.hpp"
#include "lib/dispatcher.hpp"

namespace qv {

FrameworkCommands::FrameworkCommands(GuiApp& app) : app_(app) {}

void FrameworkCommands::handle(AppWindow& caller, bool from_app_origin, const std::string& key, const json& args,
                               std::shared_ptr<Responder> responder) {
  // Checked before the lookup: a key both refused and unregistered gets the refusal text.
  if (!acl_allows(key, caller.label, caller.label, from_app_origin)) {
    responder->respond(Answer::error(acl_refusal(key)));
    return;
  }
  auto it = handlers_.find(key);
  if (it == handlers_.end()) {
    responder->respond(Answer::error(key + " is not supported on this platform"));
    return;
  }
  try {
    // The handler gets its own copy of the pointer, so the catch can still answer; exceptions
    // thrown after it returns are not caught here.
    it->second(caller, args, responder);
  } catch (const std::exception& e) {
    responder->respond(Answer::error(e.what()));  // ignored when the handler answered already
  }
}

std::optional<Args> decode_framework_args(const char* command, const json& args, std::initializer_list<ArgSpec> spec,
                                          Responder& responder) {
  // The spec below points into this vector, which must outlive the decoding.
  std::vector<ArgSpec> list(spec);
  CommandSpec cs{command, Mode::Sync, false, false, list.data(), list.size()};
  auto decoded = decode_args(cs, args);
  // Index 1 holds the error text, index 0 the arguments.
  if (decoded.index() == 1) {
    responder.respond(Answer::error(std::get<1>(decoded)));
    return std::nullopt;
  }
  return Args(std::move(std::get<0>(decoded)));
}

}  // namespace qv
