// Clipboard plugin: the system clipboard's text.
#include "framework/framework_commands.hpp"
#include "framework/gui_app.hpp"

namespace qv {

namespace {

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<std::shared_ptr<Responder>> r(static_cast<std::shared_ptr<Responder>*>(data));
  (*r)->respond(Answer::value(text ? json(std::string(text)) : json(nullptr)));
}

}  // namespace

void register_clipboard_plugin(FrameworkCommands& fc) {
  fc.add("plugin:clipboard-manager|write_text", [](AppWindow&, const json& args, std::shared_ptr<Responder> r) {
    auto a = decode_framework_args("write_text", args, {{"text", ArgKind::Text}}, *r);
    if (!a) return;
    auto result = GuiApp::current()->clipboard_write_text(a->text("text"));
    if (failed(result)) r->respond(Answer::error(std::get<1>(result)));
    else answer_null(r);
  });
  // Answers the text, or null when the clipboard holds none. Read without blocking the
  // loop: other clipboard owners may take a while to answer.
  fc.add("plugin:clipboard-manager|read_text", [](AppWindow&, const json&, std::shared_ptr<Responder> r) {
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_text, new std::shared_ptr<Responder>(r));
  });
}

}  // namespace qv
