#include "framework/quiet_caret.hpp"

#include <gtk/gtk.h>

#include <set>

#include "framework/gui_app.hpp"

namespace qv::quiet_caret {

namespace {

// The page posts true or false on this channel.
constexpr const char* kChannel = "quietCaret";

// One blink phase a day. GTK's own text fields multiply the blink time by up to two in an int,
// so the largest value would overflow there.
constexpr int kStillBlinkTime = 24 * 60 * 60 * 1000;

std::set<std::string>& quiet_windows() {
  static std::set<std::string> windows;
  return windows;
}

bool applied = false;

void apply() {
  bool want = !quiet_windows().empty();
  if (want == applied) return;
  applied = want;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (want) {
    // Blinking stays on: with it off, the engine redraws a focused field at the display rate.
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kStillBlinkTime, nullptr);
  } else {
    // Back to what the desktop or the defaults say, and following their later changes again.
    gtk_settings_reset_property(settings, "gtk-cursor-blink");
    gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
  }
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer label) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Anything but a plain boolean is not from our page script and changes nothing.
  if (!jsc_value_is_boolean(value)) return;
  const std::string& window = *static_cast<std::string*>(label);
  AppWindow* w = GuiApp::current()->window_by_label(window);
  if (!w || !GuiApp::is_app_page(w->view)) return;
  set(window, jsc_value_to_boolean(value));
}

}  // namespace

void attach(WebKitUserContentManager* content, const std::string& label) {
  if (!webkit_user_content_manager_register_script_message_handler(content, kChannel)) return;
  std::string signal = std::string("script-message-received::") + kChannel;
  g_signal_connect_data(
      content, signal.c_str(), G_CALLBACK(on_message), new std::string(label),
      +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, static_cast<GConnectFlags>(0));
}

void set(const std::string& label, bool quiet) {
  if (quiet)
    quiet_windows().insert(label);
  else
    quiet_windows().erase(label);
  apply();
}

void forget(const std::string& label) { set(label, false); }

bool active() { return applied; }

}  // namespace qv::quiet_caret
