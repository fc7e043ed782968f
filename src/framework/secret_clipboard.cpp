// A secret on the clipboard: offered as text and with the x-kde-passwordManagerHint target
// set to "secret", by which password managers and clipboard-history tools (Klipper, GPaste,
// CopyQ…) know to keep it out of their history. It is not handed to a clipboard manager
// for safekeeping either: it is gone when the application exits.
#include <sodium.h>

#include "framework/gui_app.hpp"
#include "framework/main_thread.hpp"

namespace qv {

namespace {

constexpr guint kText = 1;
constexpr guint kHint = 2;

void get_secret(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto* text = static_cast<const std::string*>(owner);
  if (info == kHint) {
    static const char kSecret[] = "secret";
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(kSecret),
                           sizeof kSecret - 1);
  } else {
    gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
  }
}

void clear_secret(GtkClipboard*, gpointer owner) {
  auto* text = static_cast<std::string*>(owner);
  if (text->capacity() > 0) sodium_memzero(text->data(), text->capacity());
  delete text;
}

}  // namespace

Result<Unit> GuiApp::clipboard_write_secret_text(const std::string& text) {
  bool ok = false;
  main_thread::post_and_wait([&] {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kText);
    gtk_target_list_add(list, gdk_atom_intern_static_string("x-kde-passwordManagerHint"), 0, kHint);
    gint n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
    auto* owned = new std::string(text);
    ok = gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, static_cast<guint>(n), get_secret,
                                     clear_secret, owned);
    if (!ok) clear_secret(nullptr, owned);
    gtk_target_table_free(targets, n);
    gtk_target_list_unref(list);
  });
  if (!ok) return std::string("could not take ownership of the clipboard");
  return Unit{};
}

}  // namespace qv
