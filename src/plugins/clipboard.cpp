// Clipboard plugin: the system clipboard's text.
#include "explorer/utf8.hpp"
#include "framework/framework_commands.hpp"
#include "framework/gui_app.hpp"

namespace qv {

namespace {

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<std::shared_ptr<Responder>> r(static_cast<std::shared_ptr<Responder>*>(data));
  (*r)->respond(Answer::value(text ? json(std::string(text)) : json(nullptr)));
}

// GTK's own text read drops UTF-8 that holds an ill-formed byte and cuts the text at its first
// NUL, answering a later piece or nothing. The bytes are decoded here instead, ill-formed ones
// as U+FFFD and NULs kept, so that the page pastes what decodes and tells what it left out.
// An owner without UTF8_STRING gets GTK's read, which knows the older text targets.
void on_utf8(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
  const gint length = gtk_selection_data_get_length(selection);
  if (length < 0) {
    gtk_clipboard_request_text(clipboard, on_text, data);
    return;
  }
  std::unique_ptr<std::shared_ptr<Responder>> r(static_cast<std::shared_ptr<Responder>*>(data));
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
  (*r)->respond(Answer::value(json(fsx::utf8_lossy(std::string_view(bytes, static_cast<std::size_t>(length))))));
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
    gtk_clipboard_request_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern_static_string("UTF8_STRING"), on_utf8,
                                   new std::shared_ptr<Responder>(r));
  });
}

}  // namespace qv
