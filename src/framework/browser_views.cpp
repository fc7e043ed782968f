// Browser views: web pages in WebKit views of their own, laid over an application window's
// view. They share one web context apart from the application's: none of the app's schemes,
// no bridge, no events, their own data folder. Where a view's page stands (address, title,
// history) is reported to the app's pages, never to the views.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "browser/url.hpp"
#include "browser/views.hpp"
#include "framework/gui_app.hpp"
#include "framework/local_files.hpp"
#include "framework/main_thread.hpp"
#include "framework/page_scripts.hpp"
#include "lib/assets.hpp"

namespace qv {

namespace {

struct BrowserView {
  WebKitWebView* view = nullptr;  // owned by its window's GtkFixed
  // The one local file the view was sent to (an absolute path), which the local-file scheme
  // serves it; empty when its address is no local file.
  std::string local_file;
  // What the app's pages were last told of the page, and whether a report is on its way.
  browser::PageState reported;
  bool report_pending = false;
};

std::map<std::string, BrowserView> g_views;  // by label; main thread only
WebKitWebContext* g_context = nullptr;

const std::string* label_of(WebKitWebView* view) {
  for (auto& [label, v] : g_views)
    if (v.view == view) return &label;
  return nullptr;
}

// The absolute path a local-file address names: the path after the origin, without its
// first "/", percent-decoded.
std::string local_path_of(std::string_view uri) {
  std::string prefix = std::string(kLocalFileScheme) + "://localhost/";
  if (uri.substr(0, prefix.size()) != prefix) return {};
  std::string_view rest = uri.substr(prefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = percent_decode(rest);
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
  return path;
}

void finish_plain(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A browser view reads only the local file it was sent to, never another path its page asks for.
void on_local_file(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const std::string* label = view ? label_of(view) : nullptr;
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = local_path_of(uri);
  if (!label || path.empty() || g_views[*label].local_file != path) {
    finish_plain(request, 403, "not allowed");
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
  std::string rest = uri.substr(std::strlen(kLocalFileScheme) + std::strlen("://localhost"));
  answer_local_file(request, rest, range ? range : "", "null");
}

WebKitWebContext* browser_context(GuiApp& app) {
  if (g_context) return g_context;
  std::string data_dir = (app.paths().app_data / "browser").string();
  std::string cache_dir = (app.paths().app_data / "browser-cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  g_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(g_context, kLocalFileScheme, on_local_file, nullptr, nullptr);
  return g_context;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  const std::string* label = label_of(view);
  GuiApp* app = GuiApp::current();
  if (!label || !app) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return FALSE;
  std::string own_label = *label;  // the hook may close views
  if (browser::navigation_allowed(*app, own_label, uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const std::string* label = label_of(view);
  GuiApp* app = GuiApp::current();
  if (label && app) browser::page_loaded(*app, std::string(*label));
}

// Tells the app's pages where a view's page stands now, once per turn of the event loop
// however many of its properties changed, and only when something did.
gboolean report_page(gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  auto it = g_views.find(*label);
  GuiApp* app = GuiApp::current();
  if (it == g_views.end() || !app) return G_SOURCE_REMOVE;
  BrowserView& v = it->second;
  v.report_pending = false;
  const char* uri = webkit_web_view_get_uri(v.view);
  const char* title = webkit_web_view_get_title(v.view);
  browser::PageState now{uri ? uri : "", title ? title : "", webkit_web_view_can_go_back(v.view) != FALSE,
                         webkit_web_view_can_go_forward(v.view) != FALSE};
  if (now == v.reported) return G_SOURCE_REMOVE;
  v.reported = now;
  browser::page_changed(*app, *label, now);
  return G_SOURCE_REMOVE;
}

void schedule_report(WebKitWebView* view) {
  const std::string* label = label_of(view);
  if (!label) return;
  BrowserView& v = g_views[*label];
  if (v.report_pending) return;
  v.report_pending = true;
  g_idle_add(report_page, new std::string(*label));
}

void on_page_property(GObject* view, GParamSpec*, gpointer) { schedule_report(WEBKIT_WEB_VIEW(view)); }
void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, GList*, gpointer view) {
  schedule_report(WEBKIT_WEB_VIEW(view));
}

void on_view_destroyed(GtkWidget* widget, gpointer) {
  for (auto it = g_views.begin(); it != g_views.end(); ++it) {
    if (GTK_WIDGET(it->second.view) == widget) {
      g_views.erase(it);
      return;
    }
  }
}

// Physical pixels to the window's logical ones, kept within what the window system takes.
void place(AppWindow& w, GtkWidget* view, const ViewGeometry& g, bool move) {
  int scale = std::max(1, scale_of(w));
  auto pos = [&](std::int32_t v) {
    std::int64_t l = v >= 0 ? v / scale : -((-static_cast<std::int64_t>(v) + scale - 1) / scale);
    return static_cast<int>(std::clamp<std::int64_t>(l, -32768, 32767));
  };
  auto size = [&](std::uint32_t v) { return static_cast<int>(std::clamp<std::uint64_t>(v / scale, 1, 32767)); };
  if (move) gtk_fixed_move(w.children, view, pos(g.x), pos(g.y));
  else gtk_fixed_put(w.children, view, pos(g.x), pos(g.y));
  gtk_widget_set_size_request(view, size(g.w), size(g.h));
}

AppWindow* window_holding(GuiApp& app, WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  for (auto& [label, w] : app.windows())
    if (GTK_WIDGET(w->window) == top) return w.get();
  return nullptr;
}

}  // namespace

bool GuiApp::run_on_main(std::function<void()> fn) {
  if (!accepting_) return false;
  main_thread::post(std::move(fn));
  return true;
}

bool GuiApp::window_exists(const std::string& window) { return window_by_label(window) != nullptr; }

std::optional<Result<ViewGeometry>> GuiApp::window_client_area(const std::string& window) {
  AppWindow* w = window_by_label(window);
  if (!w) return std::nullopt;
  // Only an X server tells where a window lies on the screen and lets it be read back.
  // (By its type name: the X11 backend's header would bring Xlib's macros into this file.)
  if (std::strcmp(G_OBJECT_TYPE_NAME(gtk_widget_get_display(GTK_WIDGET(w->window))), "GdkX11Display") != 0)
    return Result<ViewGeometry>(std::string("screen capture needs an X11 session (X11 or XWayland); under Wayland a window cannot read the screen"));
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
  if (!g || !gtk_widget_get_realized(GTK_WIDGET(w->view)))
    return Result<ViewGeometry>(std::string("the window is not shown yet"));
  // The client area is the application view's: the page's CSS pixel (0, 0) lies at its origin.
  int x = 0, y = 0, dx = 0, dy = 0;
  const int s = scale_of(*w);
  gdk_window_get_origin(g, &x, &y);
  gtk_widget_translate_coordinates(GTK_WIDGET(w->view), GTK_WIDGET(w->window), 0, 0, &dx, &dy);
  x += dx;
  y += dy;
  ViewGeometry area;
  area.x = x * s;
  area.y = y * s;
  area.w = static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_width(GTK_WIDGET(w->view)) * s));
  area.h = static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_height(GTK_WIDGET(w->view)) * s));
  return Result<ViewGeometry>(area);
}

WebKitWebView* GuiApp::browser_view(const std::string& label) {
  auto it = g_views.find(label);
  return it == g_views.end() ? nullptr : it->second.view;
}

Result<Unit> GuiApp::browser_view_create(const std::string& window, const std::string& label, const std::string& url,
                                         const ViewGeometry& geometry) {
  AppWindow* w = window_by_label(window);
  if (!w) return std::string("main window not found");
  if (windows_.count(label) || g_views.count(label)) return "a webview with label `" + label + "` already exists";
  if (!w->children) {
    // A pass-through layer over the page: clicks outside the browser views reach the page.
    w->children = GTK_FIXED(gtk_fixed_new());
    gtk_overlay_add_overlay(w->overlay, GTK_WIDGET(w->children));
    gtk_overlay_set_overlay_pass_through(w->overlay, GTK_WIDGET(w->children), TRUE);
    // Passing clicks through does not pass drags: files dropped outside the views still reach the page.
    take_page_file_drops(*w, GTK_WIDGET(w->children));
    gtk_widget_show(GTK_WIDGET(w->children));
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* zoom = webkit_user_script_new(browser::kZoomScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, zoom);
  webkit_user_script_unref(zoom);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, browser::kUserAgent);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", browser_context(*this),
                                            "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), nullptr);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_page_property), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_page_property), nullptr);
  g_signal_connect(webkit_web_view_get_back_forward_list(view), "changed", G_CALLBACK(on_history_changed), view);
  g_views[label] = BrowserView{view, local_path_of(url)};
  place(*w, GTK_WIDGET(view), geometry, false);
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, url.c_str());
  return Unit{};
}

void GuiApp::browser_view_navigate(const std::string& label, const std::string& url) {
  auto it = g_views.find(label);
  if (it == g_views.end()) return;
  it->second.local_file = local_path_of(url);
  webkit_web_view_load_uri(it->second.view, url.c_str());
}

void GuiApp::browser_view_go_back(const std::string& label) {
  if (WebKitWebView* view = browser_view(label)) webkit_web_view_go_back(view);
}

void GuiApp::browser_view_go_forward(const std::string& label) {
  if (WebKitWebView* view = browser_view(label)) webkit_web_view_go_forward(view);
}

void GuiApp::browser_view_set_bounds(const std::string& label, const ViewGeometry& geometry) {
  WebKitWebView* view = browser_view(label);
  AppWindow* w = view ? window_holding(*this, view) : nullptr;
  if (w && w->children) place(*w, GTK_WIDGET(view), geometry, true);
}

void GuiApp::browser_view_set_zoom(const std::string& label, double factor) {
  if (WebKitWebView* view = browser_view(label)) webkit_web_view_set_zoom_level(view, factor);
}

void GuiApp::browser_view_eval(const std::string& label, const std::string& script) {
  if (WebKitWebView* view = browser_view(label))
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GuiApp::browser_view_close(const std::string& label) {
  if (WebKitWebView* view = browser_view(label)) gtk_widget_destroy(GTK_WIDGET(view));  // leaves g_views as it goes
}

}  // namespace qv
