#include "framework/gui_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "explorer/unsaved_texts.hpp"
#include "framework/framework_commands.hpp"
#include "framework/icon.hpp"
#include "framework/input_order.hpp"
#include "framework/main_thread.hpp"
#include "framework/page_scripts.hpp"
#include "framework/quiet_caret.hpp"
#include "lib/assets.hpp"
#include "lib/commands.hpp"
#include "platform/gpu.hpp"
#include "pty/manager.hpp"

#ifdef QUORVALE_TEST_BUILD
#include "framework/automation.hpp"
#endif

namespace qv {

namespace {

GuiApp* g_app = nullptr;

// Requests with a wrong invoke key are left unanswered; the oldest are let go once
// there are many, so that a misbehaving page cannot grow this without bound.
std::deque<WebKitURISchemeRequest*> g_unanswered;

void finish(WebKitURISchemeRequest* request, const HttpResponse& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
  for (const auto& [k, v] : r.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

HttpResponse plain(int status, const std::string& text, const std::string& origin = kAppOrigin) {
  return text_response(status, text, origin);
}

// Answers one bridge request from any thread; the scheme request is finished on the
// main thread.
class SchemeResponder final : public Responder {
 public:
  SchemeResponder(WebKitURISchemeRequest* request, std::string origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)) {}
  ~SchemeResponder() override {
    if (request_) {
      WebKitURISchemeRequest* r = request_;
      main_thread::post([r, origin = origin_] {
        finish(r, plain(500, "request dropped without an answer", origin));
        g_object_unref(r);
      });
    }
  }

  void respond(Answer answer) override {
    WebKitURISchemeRequest* r = request_;
    if (!r) return;  // answered already
    request_ = nullptr;
    HttpResponse http;
    http.headers.emplace_back("Access-Control-Allow-Origin", origin_);
    switch (answer.kind) {
      case Answer::Kind::Json:
        http.content_type = "application/json";
        http.body = std::move(answer.body);
        break;
      case Answer::Kind::Bytes:
        http.content_type = "application/octet-stream";
        http.body.assign(answer.bytes.begin(), answer.bytes.end());
        break;
      case Answer::Kind::Error: {
        // A JSON text; with a code, an object of the code and the text.
        http.status = 400;
        http.content_type = "application/json";
        json error = answer.code.empty() ? json(answer.body) : json{{"code", answer.code}, {"message", answer.body}};
        http.body = error.dump(-1, ' ', false, json::error_handler_t::replace);
        break;
      }
    }
    auto deliver = [r, http = std::move(http)] {
      finish(r, http);
      g_object_unref(r);
    };
    if (main_thread::is_main()) deliver();
    else main_thread::post(std::move(deliver));
  }

 private:
  WebKitURISchemeRequest* request_;
  std::string origin_;  // the requesting page's
};

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return body;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(in);
  return body;
}

void handle_ipc(GuiApp& app, AppWindow& window, WebKitURISchemeRequest* request, const std::string& path) {
  const std::string origin = GuiApp::page_origin(window.view);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, kInvokeKeyHeader) : nullptr;
  if (!key) {
    finish(request, plain(403, "missing invoke key", origin));
    return;
  }
  if (app.invoke_key() != key) {
    std::fprintf(stderr, "[bridge] request with a wrong invoke key from window %s ignored\n", window.label.c_str());
    g_unanswered.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    if (g_unanswered.size() > 64) {
      g_object_unref(g_unanswered.front());
      g_unanswered.pop_front();
    }
    return;
  }
  std::string cmd = percent_decode(path.substr(std::strlen(kIpcPathPrefix)));
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  std::string body = read_body(request);
  std::optional<json> args;
  if (type && std::strncmp(type, "application/octet-stream", 24) == 0) {
    args = std::nullopt;  // raw bytes payload
  } else {
    args = json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
    if (args->is_discarded()) {
      finish(request, [&] {
        HttpResponse r = plain(400, "", origin);
        r.content_type = "application/json";
        r.body = json("invalid args for command `" + cmd + "`: the request body is not valid JSON")
                     .dump(-1, ' ', false, json::error_handler_t::replace);
        return r;
      }());
      return;
    }
  }
  auto responder = std::make_shared<SchemeResponder>(request, origin);
  if (cmd.rfind("plugin:", 0) == 0) {
    app.framework().handle(window, GuiApp::is_app_page(window.view), cmd, args ? *args : json::object(), responder);
    return;
  }
  Request req{cmd, std::move(args), window.label, responder};
  if (!app.dispatcher().invoke_handler(std::move(req))) responder->respond(Answer::error(Dispatcher::not_found_text(cmd)));
}

// The app scheme: the embedded front end, and the bridge under its private path.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  GuiApp& app = *GuiApp::current();
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  AppWindow* window = view ? app.window_by_view(view) : nullptr;
  if (!window) {
    finish(request, plain(403, "not an application view"));
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
#ifdef QUORVALE_TEST_BUILD
  if (path.rfind(automation::kTestPathPrefix, 0) == 0) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* key = headers ? soup_message_headers_get_one(headers, kInvokeKeyHeader) : nullptr;
    if (!GuiApp::is_app_page(view) || !key || app.invoke_key() != key) {
      finish(request, plain(403, "not allowed"));
      return;
    }
    automation::handle_test_request(app, *window, path.substr(std::strlen(automation::kTestPathPrefix)),
                                    read_body(request), std::make_shared<SchemeResponder>(request, kAppOrigin));
    return;
  }
#endif
  if (path.rfind(kIpcPathPrefix, 0) == 0) {
    // The development server's pages call across origins: their requests, which carry the
    // invoke key's header, are announced by a preflight that is answered for that origin only.
    const std::string origin = GuiApp::page_origin(view);
    if (GuiApp::is_app_page(view) && origin != kAppOrigin && method && std::strcmp(method, "OPTIONS") == 0) {
      HttpResponse r = plain(204, "", origin);
      r.headers.emplace_back("Access-Control-Allow-Methods", "POST");
      r.headers.emplace_back("Access-Control-Allow-Headers", std::string("Content-Type, ") + kInvokeKeyHeader);
      r.headers.emplace_back("Access-Control-Max-Age", "600");
      finish(request, r);
      return;
    }
    if (!GuiApp::is_app_page(view) || !method || std::strcmp(method, "POST") != 0) {
      finish(request, plain(403, "the bridge is only open to the application's own pages"));
      return;
    }
    handle_ipc(app, *window, request, path);
    return;
  }
  // Query and fragment are not part of the path WebKit gives us; take them from the URI
  // so that the asset rules see the whole address.
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string prefix = std::string(kAppOrigin);
  std::string rest = uri.rfind(prefix, 0) == 0 ? uri.substr(prefix.size()) : path;
  finish(request, serve_asset(*app.context().assets, rest, GuiApp::page_origin(view)));
}

// A page of the app's own is served from the embedded front end, or in development builds by
// the development server.
std::string app_page_url(const WindowConfig& config) {
  std::string url = config.url;
  if (url.find("://") == std::string::npos) {
    url = dev_server_origin().value_or(kAppOrigin) + (url.empty() || url[0] != '/' ? "/" : "") + url;
  }
  return url;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // App views never open new windows on their own; "_blank" links go through the shell.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

const char* editing_action_name(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "select-all";
    default: return nullptr;
  }
}

// The engine's page menu (Back, Forward, Stop, Reload) has no place on the app's pages, whose
// own menus open from the page. In a text field the editing items stay.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  std::vector<WebKitContextMenuItem*> kept;
  std::vector<std::string> names;
  if (webkit_hit_test_result_context_is_editable(hit)) {
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      if (const char* name = editing_action_name(webkit_context_menu_item_get_stock_action(item))) {
        kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
        names.emplace_back(name);
      }
    }
  }
  webkit_context_menu_remove_all(menu);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (names[i] == "select-all" && i > 0) webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu, kept[i]);
    g_object_unref(kept[i]);
  }
#ifdef QUORVALE_TEST_BUILD
  if (AppWindow* w = GuiApp::current() ? GuiApp::current()->window_by_view(view) : nullptr)
    automation::note_context_menu(w->label, names);
#else
  (void)view;
#endif
  return kept.empty();  // TRUE: no menu at all
}

// ---- window events ----------------------------------------------------------------------

AppWindow* window_of(GtkWidget* toplevel) {
  GuiApp* app = GuiApp::current();
  if (!app) return nullptr;
  for (auto& [label, w] : app->windows())
    if (GTK_WIDGET(w->window) == toplevel) return w.get();
  return nullptr;
}

AppWindow* window_of_view(GtkWidget* view) {
  GuiApp* app = GuiApp::current();
  if (!app) return nullptr;
  if (GTK_IS_FIXED(view)) {
    // The layer of browser views over the page: what lands on it outside a view is the page's.
    GtkWidget* overlay = gtk_widget_get_parent(view);
    view = GTK_IS_BIN(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
    if (!view || !WEBKIT_IS_WEB_VIEW(view)) return nullptr;
  }
  return app->window_by_view(WEBKIT_WEB_VIEW(view));
}

gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer) {
  if (AppWindow* w = window_of(widget)) GuiApp::current()->request_close(*w);
  else return FALSE;
  return TRUE;  // the page decides, or request_close destroyed the window already
}

void on_active_changed(GObject* object, GParamSpec*, gpointer) {
  AppWindow* w = window_of(GTK_WIDGET(object));
  if (!w) return;
  GuiApp::current()->emit_to(w->label, "window:focus-changed", gtk_window_is_active(w->window) ? "true" : "false");
}

// The window manager applied a maximise or restore: the window's state is the truth again.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  AppWindow* w = window_of(widget);
  if (w && w->maximize_asked && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
      static_cast<bool>(event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) == *w->maximize_asked)
    w->maximize_asked.reset();
  return FALSE;
}

void on_scale_changed(GObject* object, GParamSpec*, gpointer) {
  AppWindow* w = window_of(GTK_WIDGET(object));
  if (!w) return;
  ojson payload = ojson::object();
  payload["scaleFactor"] = static_cast<double>(scale_of(*w));
  GuiApp::current()->emit_to(w->label, "window:scale-changed", payload.dump());
}

gboolean on_view_button_press(GtkWidget* view, GdkEventButton* event, gpointer) {
  AppWindow* w = window_of_view(view);
  if (!w) return FALSE;
  if (event->type == GDK_BUTTON_PRESS && event->button == 1)
    w->last_press = {true, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
  w->tooltip_hold = {true, event->x_root, event->y_root};
  return FALSE;  // the page gets the press as usual
}

// The engine works a view's tooltip out from the element under the pointer only when the
// pointer moves, and may hand over the one of a move that came just before a press after the
// press. Whatever the press changed (a context menu opened, the element closed) then lies under
// a tooltip that names the element before it, shown until the pointer moves. So from a press
// on, the view shows no tooltip until the pointer has left the spot where it was pressed.
gboolean on_view_motion(GtkWidget* view, GdkEventMotion* event, gpointer) {
  AppWindow* w = window_of_view(view);
  if (w && w->tooltip_hold.held && (event->x_root != w->tooltip_hold.x_root || event->y_root != w->tooltip_hold.y_root))
    w->tooltip_hold.held = false;
  return FALSE;
}

gboolean on_view_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) {
  AppWindow* w = window_of_view(view);
  if (!w || !w->tooltip_hold.held) return FALSE;  // the engine answers
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

// Files dragged in from outside are the host's: the page learns of them through the
// "window:drag-drop" event, never through the web view's own drop. Drags that start inside
// the application, and drags without files, stay the web view's.
GtkTargetList* uri_targets() {
  static GtkTargetList* list = [] {
    GtkTargetList* l = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(l, 0);
    return l;
  }();
  return list;
}

bool is_external_file_drag(GtkWidget* view, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  return gtk_drag_dest_find_target(view, context, uri_targets()) != GDK_NONE;
}

// Tells the page where a file drag is ("window:drag-enter" once, then "window:drag-over"), in
// physical pixels of the view like the drop, so that it can show where files would land.
void emit_drag_position(AppWindow& w, const char* event, int x, int y) {
  int scale = scale_of(w);
  ojson position = ojson::object();
  position["x"] = x * scale;
  position["y"] = y * scale;
  ojson payload = ojson::object();
  payload["position"] = std::move(position);
  GuiApp::current()->emit_to(w.label, event, payload.dump());
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (!is_external_file_drag(view, context)) return FALSE;
  GdkDragAction offered = gdk_drag_context_get_actions(context);
  gdk_drag_status(context, (offered & GDK_ACTION_COPY) ? GDK_ACTION_COPY : gdk_drag_context_get_suggested_action(context),
                  time);
  if (AppWindow* w = window_of_view(view)) {
    emit_drag_position(*w, w->drop.hovering ? "window:drag-over" : "window:drag-enter", x, y);
    w->drop.hovering = true;
  }
  return TRUE;
}

// GTK sends "drag-leave" when the pointer leaves and also just before a drop.
void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer) {
  if (!is_external_file_drag(view, context)) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  AppWindow* w = window_of_view(view);
  if (w && w->drop.hovering) {
    w->drop.hovering = false;
    GuiApp::current()->emit_to(w->label, "window:drag-leave", "null");
  }
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (!is_external_file_drag(view, context)) return FALSE;
  AppWindow* w = window_of_view(view);
  if (!w) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  w->drop = {context, x, y};
  gtk_drag_get_data(view, context, gtk_drag_dest_find_target(view, context, uri_targets()), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer) {
  AppWindow* w = window_of_view(view);
  if (!w || w->drop.context != context) return;  // the web view's own drag
  g_signal_stop_emission_by_name(view, "drag-data-received");
  w->drop.context = nullptr;
  ojson paths = ojson::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.push_back(std::string(path));
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  // Positions are physical pixels in the view, as the page's listeners expect.
  int scale = scale_of(*w);
  ojson position = ojson::object();
  position["x"] = w->drop.x * scale;
  position["y"] = w->drop.y * scale;
  ojson payload = ojson::object();
  payload["paths"] = std::move(paths);
  payload["position"] = std::move(position);
  GuiApp::current()->emit_to(w->label, "window:drag-drop", payload.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

void connect_file_drops(GtkWidget* target) {
  g_signal_connect(target, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(target, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(target, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(target, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

void on_close_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool held = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (held) return;  // the page's listener took the request
  GuiApp* app = GuiApp::current();
  if (AppWindow* w = app ? app->window_by_label(*label) : nullptr) gtk_widget_destroy(GTK_WIDGET(w->window));
}

// The app's own page lets go of what a closed workspace left behind: past the conservative
// threshold the engine drops its caches (fonts, glyphs, decoded images, styles), past the strict
// one it also collects the script heap and hands freed memory back to the system. A workspace's
// terminals, editors and their text are script objects that nothing collects by itself once no
// more is allocated, so the strict threshold lies below what a few shown grids hold. The checks
// are seconds apart: each one past the strict threshold costs a collection. Never killed.
constexpr unsigned kAppPageMemoryMib = 320;

WebKitMemoryPressureSettings* app_page_memory_settings() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kAppPageMemoryMib);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.4);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(memory, 10.0);
  return memory;
}

}  // namespace

void take_page_file_drops(AppWindow& w, GtkWidget* layer) {
  if (!w.config.drag_drop_enabled) return;
  // The layer covers the whole page, so a drag finds it before the page's view: it takes the
  // drags of files itself (motion and drop handlers decide) and hands their drops to the page.
  gtk_drag_dest_set(layer, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_set_target_list(layer, uri_targets());
  connect_file_drops(layer);
}

GuiApp* GuiApp::current() { return g_app; }

GuiApp::GuiApp(Paths paths, AppContext context, std::string invoke_key)
    : AppHandle(std::move(paths)),
      context_(std::move(context)),
      invoke_key_(std::move(invoke_key)),
      dispatcher_(*this, registry_),
      framework_(std::make_unique<FrameworkCommands>(*this)) {
  g_app = this;
  register_all_commands(registry_);
  register_window_commands(*framework_);
  register_clipboard_plugin(*framework_);
  register_shell_plugin(*framework_);
  register_dialog_plugin(*framework_);
  register_updater_plugin(*framework_);

  // One context for every app window, with persistent storage in the app data folder.
  std::string data_dir = (this->paths().app_data / "webview").string();
  std::string cache_dir = (this->paths().app_data / "webview-cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = app_page_memory_settings();
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                 "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  // The app's pages come from the executable and local files are served uncached: a browser's
  // memory cache would only hold on to pictures and sounds that no view shows any more (an SVG's
  // whole document among them), long after their workspace closed.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context_, "quorvale", on_app_scheme, nullptr, nullptr);
  // The app's pages save files through the file commands, never as downloads.
  refuse_downloads(web_context_);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quorvale");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quorvale");
  // Local files come over loopback HTTP, paced by TCP, on the server's own threads: a large
  // file through a custom scheme would pass every piece through this loop, unpaced.
  std::vector<std::string> origins{kAppOrigin};
  if (auto dev = dev_server_origin()) origins.push_back(*dev);
  local_files_ = std::make_unique<LocalFileServer>(std::move(origins));
#ifdef QUORVALE_TEST_BUILD
  automation::install(*this);
#endif
}

GuiApp::~GuiApp() {
  if (g_app == this) g_app = nullptr;
}

namespace {
std::optional<std::string> view_page_origin(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri) return std::nullopt;
  return app_page_origin(uri, dev_server_origin());
}
}  // namespace

bool GuiApp::is_app_page(WebKitWebView* view) { return view_page_origin(view).has_value(); }

std::string GuiApp::page_origin(WebKitWebView* view) { return view_page_origin(view).value_or(kAppOrigin); }

namespace {

// Events reach the page through this function body. Names and payloads come as JSON text for
// the page's JSON parser (a call's arguments can be strings, not lists of them); every payload
// is JSON written by the host. Large calls pass the two texts as arguments, so that the engine
// compiles the body once and reuses it, where a body with the payload in its source would be
// parsed and compiled anew (tens of kilobytes for output); small ones define them in the source
// (see kMaxInlineCallBytes).
constexpr const char* kDeliverEvents =
    "var i = window.__QUORVALE_INTERNALS__; if (!i) return;\n"
    "var names = JSON.parse(events), list = JSON.parse(payloads);\n"
    "for (var k = 0; k < names.length; k++) i.dispatchEvent(names[k], list[k]);";

// Payload bytes of one call into a page; more waiting go in further calls.
constexpr std::size_t kMaxCallBytes = 256 * 1024;
// Up to this size a call carries its names and payloads in its source instead. The engine
// makes a JavaScript context of its own for each argument of a call, and releasing one tells
// the page's collector that memory was abandoned, which brings its next full collection
// forward: an idle window receiving a meter's figure every two seconds then marked the heaps
// of all its terminals every few seconds. Large calls (output) keep the compiled body.
constexpr std::size_t kMaxInlineCallBytes = 16 * 1024;

std::string event_script(const std::string& event, const std::string& payload_json) {
  return "window.__QUORVALE_INTERNALS__&&window.__QUORVALE_INTERNALS__.dispatchEvent(" + json(event).dump() + "," +
         payload_json + ")";
}

// `text` as a string literal of the page's script (JSON's string syntax is a subset of it).
std::string literal(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// Valid UTF-8 without a NUL: what a call's string arguments can carry.
bool argument_text(const std::string& s) {
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

void deliver(WebKitWebView* view, const std::vector<OutgoingEvent>& events, const std::vector<std::size_t>& call) {
  if (call.size() == 1 && !events[call[0]].utf8) {
    // Not text a call can carry: it goes as a script of its own, as it always could.
    const std::string script = event_script(events[call[0]].event, events[call[0]].payload);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  // The names as a JSON array, the payloads (JSON already) as the items of another: the
  // page parses each with one call of its JSON parser.
  json names = json::array();
  std::size_t bytes = 2;
  for (std::size_t i : call) {
    names.push_back(events[i].event);
    bytes += events[i].payload.size() + 1;
  }
  std::string payloads;
  payloads.reserve(bytes);
  payloads += '[';
  for (std::size_t i : call) {
    if (payloads.size() > 1) payloads += ',';
    payloads += events[i].payload;
  }
  payloads += ']';
  if (payloads.size() <= kMaxInlineCallBytes) {
    // Both texts as string literals: the page parses them as it parses the arguments.
    const std::string body = "var events = " + literal(names.dump()) + ", payloads = " + literal(payloads) + ";\n" +
                             kDeliverEvents;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    return;
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "events", g_variant_new_string(names.dump().c_str()));
  g_variant_builder_add(&args, "{sv}", "payloads", g_variant_new_take_string(g_strndup(payloads.data(), payloads.size())));
  // Held by a reference of our own: the call copies what it needs, and the arguments are
  // freed here whether or not it takes a reference of its own.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  // The page runs the call's listeners before it takes the next message from the host, so
  // events arrive in the order they were emitted.
  webkit_web_view_call_async_javascript_function(view, kDeliverEvents, -1, arguments, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
  g_variant_unref(arguments);
}

}  // namespace

void GuiApp::emit(const std::string& event, const std::string& payload_json) {
  queue_event({std::string(), event, payload_json, argument_text(event) && argument_text(payload_json)});
}

void GuiApp::emit_to(const std::string& label, const std::string& event, const std::string& payload_json) {
  queue_event({label, event, payload_json, argument_text(event) && argument_text(payload_json)});
}

void GuiApp::emit_output(const std::string& session_id, const std::string& payload_json) {
  queue_event({std::string(), "pty-output", payload_json, argument_text(payload_json), !shown_sessions_.shows(session_id)});
}

void GuiApp::set_shown_sessions(const std::string& window, std::vector<std::string> session_ids) {
  // A session shown again gets what waits of its output now.
  if (shown_sessions_.set(window, std::move(session_ids)) && outbox_.hurry())
    main_thread::post([this] { deliver_events(); });
}

void GuiApp::queue_event(OutgoingEvent e) {
  // The first event into an empty outbox schedules its delivery; the main thread runs posts
  // in the order they were made, so nothing overtakes what was queued before it.
  switch (outbox_.put(std::move(e))) {
    case EventOutbox::Schedule::None: break;
    case EventOutbox::Schedule::Now: main_thread::post([this] { deliver_events(); }); break;
    case EventOutbox::Schedule::Later: main_thread::post_after(kRestingEventWait, [this] { deliver_events(true); }); break;
  }
}

void GuiApp::deliver_events(bool later) {
  const std::vector<OutgoingEvent> events = outbox_.take(later);
  for (auto& [label, w] : windows_) {
    if (!w->view || !is_app_page(w->view)) continue;
    for (const auto& call : page_calls(events, label, kMaxCallBytes)) deliver(w->view, events, call);
  }
}

void GuiApp::request_close(AppWindow& window) {
  if (!window.view || !is_app_page(window.view)) {
    gtk_widget_destroy(GTK_WIDGET(window.window));
    return;
  }
  static const char* kAsk =
      "(function(){var i=window.__QUORVALE_INTERNALS__;return !!(i&&i.requestClose());})()";
  webkit_web_view_evaluate_javascript(window.view, kAsk, -1, nullptr, nullptr, nullptr, on_close_answer,
                                      new std::string(window.label));
}

namespace {

// Without a compositing manager the toolkit draws its decorations as a solid frame in the
// theme's colours (a light band around a window that is not maximised) where it would draw a
// transparent shadow: such a window keeps no frame, as the page draws the whole window. The
// page then gives every edge a resize strip of its own while the window is not maximised.
void frameless_style(GtkWindow* window) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        p, "window.quorvale-frameless.solid-csd > decoration { margin: 0; padding: 0; border-width: 0; box-shadow: none; }",
        -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return p;
  }();
  (void)provider;
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "quorvale-frameless");
}

}  // namespace

AppWindow* GuiApp::create_window(const WindowConfig& config) {
  if (windows_.count(config.label)) throw std::runtime_error("a window with label `" + config.label + "` already exists");
  auto w = std::make_unique<AppWindow>();
  w->label = config.label;
  w->config = config;
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, config.title.c_str());
  gtk_window_set_default_size(w->window, config.width, config.height);
  gtk_window_set_resizable(w->window, config.resizable);
  if (!config.decorations) {
    // Client-side decorations with a title bar that is never shown: no caption, not even
    // the one-pixel line a shown empty one leaves, but resizable edges and the drop shadow stay.
    GtkWidget* empty = gtk_event_box_new();
    gtk_widget_set_no_show_all(empty, TRUE);
    gtk_window_set_titlebar(w->window, empty);
    frameless_style(w->window);
  }
  if (GdkPixbuf* icon = app_icon_pixbuf()) {
    gtk_window_set_icon(w->window, icon);
    g_object_unref(icon);
  }
  if (config.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script_text = bridge_init_script(invoke_key_, config.label, local_files_->base_url());
  WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  quiet_caret::attach(content, config.label);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  // With a GPU, compositing on it keeps drawing cheap. With OpenGL only in software, every
  // composited frame is rasterised on the processor, which keeps cores busy even while the
  // page is idle; drawing without compositing costs a small part of that.
  webkit_settings_set_hardware_acceleration_policy(settings, platform::has_hardware_gl()
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  bool automated = false;
#ifdef QUORVALE_TEST_BUILD
  automated = automation::active();
#endif
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, "settings", settings, "is-controlled-by-automation", automated,
                                         nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  // A page that loads again (or whose web process died) will never acknowledge the output
  // its predecessor had not taken in yet; until it says which sessions it shows, it gets all
  // output at once.
  g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* app = static_cast<GuiApp*>(self);
                     if (AppWindow* aw = app->window_by_view(view)) {
                       app->forget_page(aw->label);
                       app->shown_sessions_.page_started(aw->label);
                     }
                   }),
                   this);
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* app = static_cast<GuiApp*>(self);
                     AppWindow* aw = app->window_by_view(view);
                     if (!aw) return;
                     app->forget_page(aw->label);
                     // A view whose page died shows nothing while its sessions run on: the page
                     // starts again, and a page that starts again ends what its predecessor held.
                     g_idle_add(
                         +[](gpointer data) -> gboolean {
                           std::unique_ptr<std::string> label(static_cast<std::string*>(data));
                           GuiApp* app = GuiApp::current();
                           if (AppWindow* w = app ? app->window_by_label(*label) : nullptr)
                             webkit_web_view_load_uri(w->view, app_page_url(w->config).c_str());
                           return G_SOURCE_REMOVE;
                         },
                         new std::string(aw->label));
                   }),
                   this);
  // A close request from the page or from an automation session closes the window.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer win) {
                     gtk_widget_destroy(GTK_WIDGET(win));
                   }),
                   w->window);

  input_order::attach(w->view, webkit_web_view_get_user_content_manager(w->view));
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_view_button_press), nullptr);
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_view_motion), nullptr);
  g_signal_connect(w->view, "query-tooltip", G_CALLBACK(on_view_query_tooltip), nullptr);
  if (config.drag_drop_enabled) connect_file_drops(GTK_WIDGET(w->view));

  w->overlay = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(w->overlay), GTK_WIDGET(w->view));
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->overlay));
  g_signal_connect(w->window, "destroy", G_CALLBACK(&GuiApp::on_destroy), this);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(w->window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr);
  g_signal_connect(w->window, "notify::scale-factor", G_CALLBACK(on_scale_changed), nullptr);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), nullptr);

  webkit_web_view_load_uri(w->view, app_page_url(config).c_str());
  if (config.maximized) {
    w->maximize_asked = true;
    gtk_window_maximize(w->window);
  }
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(w->window));
  if (config.focus) gtk_window_present(w->window);
  gtk_widget_grab_focus(GTK_WIDGET(w->view));

  AppWindow* raw = w.get();
  windows_[config.label] = std::move(w);
  return raw;
}

void GuiApp::create_configured_windows() {
  for (const auto& wc : context_.config.windows) create_window(wc);
}

AppWindow* GuiApp::window_by_label(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

AppWindow* GuiApp::window_by_view(WebKitWebView* view) {
  for (auto& [label, w] : windows_)
    if (w->view == view) return w.get();
  return nullptr;
}

void GuiApp::forget_page(const std::string& label) {
  shown_sessions_.forget(label);
  if (auto manager = state().get<PtyManager>()) manager->forget_window(label);
  quiet_caret::forget(label);
}

void GuiApp::on_destroy(GtkWidget* widget, gpointer self) {
  static_cast<GuiApp*>(self)->on_window_destroyed(GTK_WINDOW(widget));
}

void GuiApp::on_window_destroyed(GtkWindow* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second->window == window) {
      forget_page(it->first);
      if (auto texts = state().get<explorer::UnsavedTexts>()) texts->forget_window(it->first);
      windows_.erase(it);
      break;
    }
  }
  if (windows_.empty()) {
    accepting_ = false;
    gtk_main_quit();
  }
}

void GuiApp::exit(int code) {
  exit_code_ = code;
  accepting_ = false;
  gtk_main_quit();
}

void GuiApp::end_process(int code) {
  // From a task: the loop ends, start-up's epilogue closes every session and exits with
  // `code`; this thread waits for that. On the loop's own thread nothing is left to wait for.
  if (main_thread::is_main()) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  main_thread::post([this, code] { exit(code); });
  for (;;) ::pause();
}

// ---- window-system services -------------------------------------------------------------

Result<Unit> GuiApp::clipboard_write_text(const std::string& text) {
  main_thread::post_and_wait([&] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  });
  return Unit{};
}

Result<std::optional<std::string>> GuiApp::clipboard_read_text() {
  std::optional<std::string> out;
  main_thread::post_and_wait([&] {
    gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (t) {
      out = std::string(t);
      g_free(t);
    }
  });
  return out;
}

Result<Unit> GuiApp::clipboard_write_image(std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::uint8_t>& rgba) {
  if (width == 0 || height == 0 || width > G_MAXINT / 4 || height > G_MAXINT ||
      rgba.size() != static_cast<std::size_t>(width) * height * 4)
    return std::string("the image has no pixels or does not match its size");
  // The pixbuf keeps its own copy: the clipboard serves it, encoded as PNG and the other image
  // types, whenever another program asks, long after this call.
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  main_thread::post_and_wait([&] {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                                  static_cast<int>(height), static_cast<int>(width) * 4);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    g_object_unref(pixbuf);
  });
  g_bytes_unref(bytes);
  return Unit{};
}

Result<bool> GuiApp::is_window_foreground(const std::string& label) {
  bool active = false;
  bool found = false;
  main_thread::post_and_wait([&] {
    if (AppWindow* w = window_by_label(label)) {
      found = true;
      active = gtk_window_is_active(w->window);
    }
  });
  if (!found) return std::string("current webview is not a WebviewWindow");
  return active;
}

}  // namespace qv
