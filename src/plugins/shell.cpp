// Shell plugin: opens web, mail and telephone links with the system handler; runs no
// programs (none is in its scope).
#include <gio/gio.h>

#include "framework/framework_commands.hpp"
#include "framework/gui_app.hpp"
#include "plugins/shell_scope.hpp"

namespace qv {

void register_shell_plugin(FrameworkCommands& fc) {
  fc.add("plugin:shell|open", [](AppWindow&, const json& args, std::shared_ptr<Responder> r) {
    auto a = decode_framework_args("open", args, {{"path", ArgKind::Text}, {"with", ArgKind::OptText}}, *r);
    if (!a) return;
    const std::string& path = a->text("path");
    // This check must stay ahead of the launch: it is what limits which targets reach the system
    // handler. The pattern is read from the configuration at each call.
    if (!shell_open_allowed(GuiApp::current()->context().config.shell_open_pattern, path)) {
      r->respond(Answer::error(shell_open_refusal(path)));
      return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(path.c_str(), nullptr, &error)) {
      // The message is copied before the GError is freed; the fallback text covers a failure that
      // set no error.
      std::string text = error ? error->message : "no application can open " + path;
      if (error) g_error_free(error);
      r->respond(Answer::error(text));
      return;
    }
    // Null means the launch was accepted, not that the opened application has finished.
    answer_null(r);
  });
  // Starts nothing: well-formed arguments get a refusal, and the program is decoded only to be
  // named in it.
  fc.add("plugin:shell|execute", [](AppWindow&, const json& args, std::shared_ptr<Responder> r) {
    auto a = decode_framework_args("execute", args, {{"program", ArgKind::Text}}, *r);
    if (!a) return;
    r->respond(Answer::error("program not allowed on the configured shell scope: " + a->text("program")));
  });
}

}  // namespace qv
