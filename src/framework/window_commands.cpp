// The framework's window, web view, event and app commands.
#include "framework/framework_commands.hpp"
#include "framework/gui_app.hpp"
#include "lib/app_info.hpp"

namespace qv {

namespace {

void ok(const std::shared_ptr<Responder>& r, const json& v = nullptr) { r->respond(Answer::value(v)); }

}  // namespace

void register_window_commands(FrameworkCommands& fc) {
  fc.add("plugin:window|minimize", [](AppWindow& w, const json&, auto r) {
    gtk_window_iconify(w.window);
    ok(r);
  });
  auto toggle = [](AppWindow& w, const json&, std::shared_ptr<Responder> r) {
    if (gtk_window_is_maximized(w.window)) gtk_window_unmaximize(w.window);
    else gtk_window_maximize(w.window);
    ok(r);
  };
  fc.add("plugin:window|toggle_maximize", toggle);
  fc.add("plugin:window|internal_toggle_maximize", toggle);
  fc.add("plugin:window|is_maximized", [](AppWindow& w, const json&, auto r) {
    ok(r, static_cast<bool>(gtk_window_is_maximized(w.window)));
  });
  fc.add("plugin:window|is_focused", [](AppWindow& w, const json&, auto r) {
    ok(r, static_cast<bool>(gtk_window_is_active(w.window)));
  });
  fc.add("plugin:window|close", [](AppWindow& w, const json&, auto r) {
    ok(r);
    gtk_window_close(w.window);
  });
  fc.add("plugin:window|destroy", [](AppWindow& w, const json&, auto r) {
    ok(r);
    gtk_widget_destroy(GTK_WIDGET(w.window));
  });
  fc.add("plugin:window|set_focus", [](AppWindow& w, const json&, auto r) {
    gtk_window_present(w.window);
    ok(r);
  });
  fc.add("plugin:window|scale_factor", [](AppWindow& w, const json&, auto r) {
    ok(r, static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w.window))));
  });
  fc.add("plugin:window|title", [](AppWindow& w, const json&, auto r) {
    const char* t = gtk_window_get_title(w.window);
    ok(r, std::string(t ? t : ""));
  });
  fc.add("plugin:app|version", [](AppWindow&, const json&, auto r) { ok(r, std::string(kVersion)); });
  fc.add("plugin:app|name", [](AppWindow&, const json&, auto r) { ok(r, std::string(kProductName)); });
  fc.add("plugin:app|identifier", [](AppWindow& w, const json&, auto r) {
    ok(r, GuiApp::current()->context().config.identifier);
  });
}

void register_clipboard_plugin(FrameworkCommands& fc) {
  fc.add("plugin:clipboard-manager|write_text", [](AppWindow&, const json& args, auto r) {
    const json* text = args.contains("text") ? &args["text"] : nullptr;
    if (!text || !text->is_string()) {
      r->respond(Answer::error("invalid args `text` for command `write_text`: command write_text missing required key text"));
      return;
    }
    GuiApp::current()->clipboard_write_text(text->get<std::string>());
    ok(r);
  });
  fc.add("plugin:clipboard-manager|read_text", [](AppWindow&, const json&, auto r) {
    auto t = GuiApp::current()->clipboard_read_text();
    const auto& v = std::get<0>(t);
    ok(r, v ? json(*v) : json(nullptr));
  });
}

void register_shell_plugin(FrameworkCommands&) {}
void register_dialog_plugin(FrameworkCommands&) {}
void register_updater_plugin(FrameworkCommands&) {}

}  // namespace qv
