#include "framework/automation.hpp"

#ifdef QUORVALE_TEST_BUILD
#include <cstdlib>

#include "framework/gui_app.hpp"
#include "lib/app_info.hpp"

namespace qv::automation {

namespace {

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

}  // namespace

bool active() {
  const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return server && *server;
}

void install(GuiApp& app) {
  if (!active()) return;
  webkit_web_context_set_automation_allowed(app.web_context(), TRUE);
  g_signal_connect(app.web_context(), "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

}  // namespace qv::automation
#endif
