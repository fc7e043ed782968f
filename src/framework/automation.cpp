/*
 * Connects WebKit's automation sessions to the application's main window and answers the test
 * suite's named requests. install() listens for a session to start; the session then gets the
 * application's name and version, and a handler that supplies the view to drive.
 * handle_test_request tries the hook names in turn, and each path ends in one answer through the
 * responder. The context menus recorded by note_context_menu wait in a shared list until a request
 * collects them.
 */
#include "framework/automation.hpp"

#ifdef QUORVALE_TEST_BUILD
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/gui_app.hpp"
#include "framework/quiet_caret.hpp"
#include "lib/app_info.hpp"

namespace qv::automation {

namespace {

// Hands the session the main window's existing view instead of making a new one; null when there
// is no application or main window yet.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
  GuiApp* app = GuiApp::current();
  AppWindow* main = app ? app->window_by_label("main") : nullptr;
  return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kBrowserName);
  webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

// Pairs of window label and items, in the order noted. The list grows until the "context-menus"
// hook empties it.
std::vector<std::pair<std::string, std::vector<std::string>>> g_context_menus;  // main thread only

}  // namespace

void note_context_menu(const std::string& window, const std::vector<std::string>& items) {
  g_context_menus.emplace_back(window, items);
}

bool active() {
  const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return server && *server;
}

void install(GuiApp& app) {
  if (!active()) return;
  webkit_web_context_set_automation_allowed(app.web_context(), TRUE);
  g_signal_connect(app.web_context(), "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

void handle_test_request(GuiApp& app, AppWindow& caller, const std::string& name, const std::string& raw_body,
                         std::shared_ptr<Responder> responder) {
  if (name == "echo-bytes") {
    responder->respond(Answer::raw(std::vector<std::uint8_t>(raw_body.begin(), raw_body.end())));
    return;
  }
  // Parsing reports bad JSON as a discarded value instead of throwing. That value is no object, so
  // a malformed "emit" or "foreign-view" request falls through to the unknown-hook error, while
  // hooks that take no body are unaffected.
  json body = json::parse(raw_body, nullptr, false);
  if (name == "emit" && body.is_object() && body.value("event", json()).is_string()) {
    std::string event = body["event"];
    int count = body.value("count", 1);
    // A given payload goes out as it is, every time; otherwise each carries its number.
    std::optional<std::string> given;
    if (body.contains("payload")) given = body["payload"].dump();
    // The thread outlives this call, so it copies what it needs and shares the responder. Only
    // `app` is held by reference and must outlive the thread, which is never joined.
    std::thread([&app, event, count, given, responder] {
      for (int i = 0; i < count; ++i) {
        if (given) {
          app.emit(event, *given);
          continue;
        }
        ojson payload = ojson::object();
        payload["seq"] = i;
        app.emit(event, payload);
      }
      // Answered after the last emit call, so the test knows the whole run was issued; a count of
      // 0 or less answers at once.
      responder->respond(Answer::null());
    }).detach();
    return;
  }
  if (name == "foreign-view" && body.is_object() && body.value("url", json()).is_string()) {
    AppWindow* main = app.window_by_label("main");
    if (!main) {
      responder->respond(Answer::error("main window not found"));
      return;
    }
    // A page in a context of its own, like the browser cells' views: none of the app's
    // schemes, no bridge script.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);
    // Without start alignment the overlay would stretch the view over the whole window; with it,
    // the view keeps its 400 by 300 in the corner.
    gtk_widget_set_halign(view, GTK_ALIGN_START);
    gtk_widget_set_valign(view, GTK_ALIGN_START);
    gtk_widget_set_size_request(view, 400, 300);
    gtk_overlay_add_overlay(main->overlay, view);
    gtk_widget_show(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), body["url"].get<std::string>().c_str());
    responder->respond(Answer::null());
    return;
  }
  if (name == "context-menus") {
    ojson list = ojson::array();
    for (const auto& [window, items] : g_context_menus) {
      ojson menu = ojson::object();
      menu["window"] = window;
      menu["items"] = items;
      list.push_back(std::move(menu));
    }
    g_context_menus.clear();
    responder->respond(Answer::value(list));
    return;
  }
  if (name == "end-page") {
    responder->respond(Answer::null());
    // The delay lets the answer reach the page before its process ends. The label is passed, not
    // the window, because the window may close meanwhile; it is looked up again when the timer
    // fires. The callback frees the label, so it must run just once, which G_SOURCE_REMOVE
    // ensures.
    g_timeout_add(200, +[](gpointer data) -> gboolean {
      std::unique_ptr<std::string> label(static_cast<std::string*>(data));
      GuiApp* app = GuiApp::current();
      if (AppWindow* w = app ? app->window_by_label(*label) : nullptr) webkit_web_view_terminate_web_process(w->view);
      return G_SOURCE_REMOVE;
    }, new std::string(caller.label));
    return;
  }
  if (name == "tooltip") {
    // "engine": the engine gave the view a tooltip (the element under the pointer had one when
    // it last looked); "shown": the view answers the toolkit's tooltip query at the pointer,
    // which is what draws one.
    GtkWidget* view = GTK_WIDGET(caller.view);
    const bool engine = gtk_widget_get_has_tooltip(view);
    gboolean shown = FALSE;
    // The pointer's position is read relative to the view's GdkWindow, so a view that has none yet
    // reports `shown` as false.
    if (engine && gtk_widget_get_window(view)) {
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
      int x = 0, y = 0;
      gdk_window_get_device_position(gtk_widget_get_window(view), pointer, &x, &y, nullptr);
      // This tooltip is a scratch object for the handlers to fill; only their yes or no in `shown`
      // is used.
      auto* tip = static_cast<GtkTooltip*>(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
      g_signal_emit_by_name(view, "query-tooltip", x, y, FALSE, tip, &shown);
      g_object_unref(tip);
    }
    ojson state = ojson::object();
    state["engine"] = engine;
    state["shown"] = static_cast<bool>(shown);
    responder->respond(Answer::value(state));
    return;
  }
  if (name == "caret-blink") {
    gboolean blink = FALSE;
    int time = 0;
    // g_object_get writes through these pointers by the property's type, so `blink` must be a
    // gboolean, which is as wide as an int; a C++ bool would be overrun.
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time, nullptr);
    ojson state = ojson::object();
    state["quiet"] = quiet_caret::active();
    state["blink"] = static_cast<bool>(blink);
    state["blinkTime"] = time;
    responder->respond(Answer::value(state));
    return;
  }
  responder->respond(Answer::error("unknown test hook " + name));
}

}  // namespace qv::automation
#endif
