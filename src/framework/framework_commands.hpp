#pragma once
// The framework's own commands ("plugin:<group>|<command>"), behind the access list.
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lib/command.hpp"
#include "lib/command_spec.hpp"

namespace qv {

class GuiApp;
struct AppWindow;

// Runs on the main thread; answers through the responder, now or later.
using FrameworkHandler = std::function<void(AppWindow& caller, const json& args, std::shared_ptr<Responder> responder)>;

class FrameworkCommands {
 public:
  explicit FrameworkCommands(GuiApp& app);

  void add(const std::string& key, FrameworkHandler handler) { handlers_[key] = std::move(handler); }

  // Checks the access list, then runs the command.
  void handle(AppWindow& caller, bool from_app_origin, const std::string& key, const json& args,
              std::shared_ptr<Responder> responder);

  GuiApp& app() { return app_; }

 private:
  GuiApp& app_;
  std::map<std::string, FrameworkHandler> handlers_;
};

// Decodes a framework command's keyed arguments by the same rules, and with the same error
// texts, as the application's commands. On failure it answers the error and gives nullopt.
std::optional<Args> decode_framework_args(const char* command, const json& args, std::initializer_list<ArgSpec> spec,
                                          Responder& responder);

inline void answer_null(const std::shared_ptr<Responder>& r) { r->respond(Answer::null()); }
inline void answer(const std::shared_ptr<Responder>& r, const ojson& v) { r->respond(Answer::value(v)); }
inline void answer(const std::shared_ptr<Responder>& r, const json& v) { r->respond(Answer::value(v)); }
inline void answer(const std::shared_ptr<Responder>& r, bool v) { r->respond(Answer::value(json(v))); }
inline void answer(const std::shared_ptr<Responder>& r, double v) { r->respond(Answer::value(json(v))); }
inline void answer(const std::shared_ptr<Responder>& r, const std::string& v) { r->respond(Answer::text(v)); }

// Registration of each group's commands.
void register_window_commands(FrameworkCommands& fc);
void register_clipboard_plugin(FrameworkCommands& fc);
void register_shell_plugin(FrameworkCommands& fc);
void register_dialog_plugin(FrameworkCommands& fc);
void register_updater_plugin(FrameworkCommands& fc);

}  // namespace qv
