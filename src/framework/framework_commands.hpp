#pragma once
// The framework's own commands ("plugin:<group>|<command>"), behind the access list.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lib/command.hpp"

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

// Registration of each group's commands.
void register_window_commands(FrameworkCommands& fc);
void register_clipboard_plugin(FrameworkCommands& fc);
void register_shell_plugin(FrameworkCommands& fc);
void register_dialog_plugin(FrameworkCommands& fc);
void register_updater_plugin(FrameworkCommands& fc);

}  // namespace qv
