// Browser views: web pages in WebKit views of their own, laid over an application window's
// view. They share one web context apart from the application's: none of the app's schemes,
// no bridge, no events, their own data folder. Where a view's page stands (address, title,
// history) is reported to the app's pages, never to the views.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "browser/downloads.hpp"
#include "browser/local_address.hpp"
#include "browser/url.hpp"
#include "browser/view_policy.hpp"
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
  browser::ViewSerial serial = 0;  // under which its label is registered
  // What its pages may do: local pages, requests, long addresses.
  browser::ViewPolicy policy;
  // What the app's pages were last told of the page, whether its address was cut for it, and
  // whether a report is on its way.
  browser::PageState reported;
  bool reported_cut = false;
  bool report_pending = false;
  gint64 last_report_us = 0;
  // The page's process crashed, and no page has started loading since.
  bool crashed = false;
};

// The notice a stopped page's view shows instead, saying what the page did.
std::string stopped_page(const std::string& why) {
  return "<!doctype html><meta charset=\"utf-8\"><title>Page stopped</title>"
         "<body style=\"font:15px sans-serif;color:#ddd;background:#1e1e1e;padding:32px\">"
         "<h1 style=\"font-size:20px\">Page stopped</h1><p>The page " + why + ", so it was stopped.</p>";
}
// A renewal is for the view it was asked for: one closed meanwhile, and any view made anew under
// its label since, is left alone.
struct Renewal {
  std::string label;
  browser::ViewSerial serial;
  std::string why;
};
// However often a page changes its address or title, a view reports at most once per interval.
constexpr gint64 kReportIntervalUs = 50 * 1000;

std::map<std::string, BrowserView> g_views;  // by label; main thread only
WebKitWebContext* g_context = nullptr;

const std::string* label_of(WebKitWebView* view) {
  for (auto& [label, v] : g_views)
    if (v.view == view) return &label;
  return nullptr;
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

// What a request under a folder's host reads is the view's policy's to say. (Web pages cannot
// ask: the scheme is shown only to pages of its own.)
void on_local_file(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const std::string* label = view ? label_of(view) : nullptr;
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string host(browser::local_page_host(uri));
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto header = [&](const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return std::string(value ? value : "");
  };
  const std::string* folder =
      label ? g_views[*label].policy.readable_folder(uri, header("Origin"), header("Referer")) : nullptr;
  if (!folder) {
    finish_plain(request, 403, "not allowed");
    return;
  }
  std::string rest = uri.substr(std::strlen(browser::kLocalPageScheme) + 3 + host.size());
  answer_local_file(request, "/" + rest, header("Range"), "null", LocalScope{*folder}, browser::kLocalDocumentRule);
}

// ---- downloads --------------------------------------------------------------------------
// Every download a page starts is held at its destination until the user answers in the view's
// cell; the engine then writes into a private staging folder, and the finished file is moved into
// the download folder under a free name. A download of no browser view is cancelled.
struct Download {
  WebKitDownload* download = nullptr;  // a reference of ours
  std::string label;
  std::string name;  // the safe name the user is asked about
  std::string host;
  std::optional<std::uint64_t> size;
  std::filesystem::path folder;
  std::optional<browser::downloads::Staging> staging;
  std::string failure;     // the engine's error, when it failed
  bool refused = false;    // refused while a question stood: said once, on the question
  bool stopped = false;    // cancelled or declined by the user, or its view went
  bool told_refusal = false;
  gint64 last_progress_us = 0;
};
std::map<std::uint64_t, Download> g_downloads;
browser::downloads::Book g_download_book;
// However fast data comes, a download's progress is told at most this often.
constexpr gint64 kProgressIntervalUs = 250 * 1000;

std::uint64_t download_id(WebKitDownload* download) {
  return static_cast<std::uint64_t>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(download), "quorvale-download")));
}

void tell_download(const Download& d, std::uint64_t id, const char* state, ojson extra = ojson::object()) {
  GuiApp* app = GuiApp::current();
  if (!app) return;
  ojson payload = ojson::object();
  payload["id"] = id;
  payload["webviewId"] = d.label;
  payload["state"] = state;
  payload["name"] = d.name;
  payload["host"] = d.host;
  payload["size"] = d.size ? ojson(*d.size) : ojson(nullptr);
  for (auto& [key, value] : extra.items()) payload[key] = value;
  app->emit("browser-download", payload);
}

// Nothing is written until a destination is set; one that is never set is never written.
gboolean hold_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::uint64_t id = download_id(download);
  auto it = g_downloads.find(id);
  if (it == g_downloads.end()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  Download& d = it->second;
  if (g_download_book.started(id, d.label) == browser::downloads::Book::Start::kRefuse) {
    d.refused = true;
    // The standing question says that further downloads were refused, once.
    if (auto question = g_download_book.question_of(d.label); question && g_downloads.count(*question)) {
      Download& asked = g_downloads[*question];
      if (!std::exchange(asked.told_refusal, true)) tell_download(asked, *question, "asked", {{"refused", true}});
    }
    webkit_download_cancel(download);
    return TRUE;
  }
  d.name = browser::downloads::safe_name(suggested ? suggested : "");
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0) d.size = length;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    const char* page = webkit_web_view_get_uri(view);
    d.host = browser::downloads::host_of(page ? page : "");
  }
  tell_download(d, id, "asked", {{"refused", false}});
  return TRUE;  // held until the user answers
}

void on_download_data(WebKitDownload* download, guint64, gpointer) {
  auto it = g_downloads.find(download_id(download));
  if (it == g_downloads.end() || !it->second.staging) return;
  const gint64 now = g_get_monotonic_time();
  if (now - it->second.last_progress_us < kProgressIntervalUs) return;
  it->second.last_progress_us = now;
  tell_download(it->second, it->first, "running", {{"received", webkit_download_get_received_data_length(download)}});
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  auto it = g_downloads.find(download_id(download));
  if (it == g_downloads.end()) return;
  it->second.failure = error && error->message && *error->message ? error->message : "the download failed";
  if (error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    it->second.stopped = true;
}

// The end of every download, after "failed" when it failed: a finished one moves into place,
// any other leaves nothing behind but what was there before.
void on_download_finished(WebKitDownload* download, gpointer) {
  const std::uint64_t id = download_id(download);
  auto it = g_downloads.find(id);
  if (it == g_downloads.end()) return;
  Download d = std::move(it->second);
  g_downloads.erase(it);
  g_download_book.ended(id);
  if (!d.refused) {
    if (d.stopped || !d.failure.empty() || !d.staging) {
      if (d.staging) browser::downloads::discard(*d.staging);
      if (d.stopped) tell_download(d, id, "cancelled");
      else tell_download(d, id, "failed", {{"error", d.failure.empty() ? "the download failed" : d.failure}});
    } else {
      auto placed = browser::downloads::place(*d.staging, d.folder, d.name);
      if (failed(placed)) {
        browser::downloads::discard(*d.staging);
        tell_download(d, id, "failed", {{"error", std::get<1>(placed)}});
      } else {
        const auto& path = std::get<0>(placed);
        tell_download(d, id, "saved", {{"path", path.string()}, {"file", path.filename().string()},
                                       {"received", webkit_download_get_received_data_length(download)}});
      }
    }
  }
  g_object_unref(d.download);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const std::string* label = view ? label_of(view) : nullptr;
  g_signal_connect(download, "decide-destination", G_CALLBACK(hold_destination), nullptr);
  if (!label) {
    webkit_download_cancel(download);
    return;
  }
  static std::uint64_t next = 0;
  const std::uint64_t id = ++next;
  g_object_set_data(G_OBJECT(download), "quorvale-download", GSIZE_TO_POINTER(static_cast<gsize>(id)));
  Download d;
  d.download = WEBKIT_DOWNLOAD(g_object_ref(download));
  d.label = *label;
  g_downloads[id] = std::move(d);
  g_signal_connect(download, "received-data", G_CALLBACK(on_download_data), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

// Stops every download of a view that goes: its cell can no longer show it.
void stop_downloads_of(const std::string& label) {
  for (const std::uint64_t id : g_download_book.of_view(label)) {
    auto it = g_downloads.find(id);
    if (it == g_downloads.end()) continue;
    it->second.stopped = true;
    webkit_download_cancel(it->second.download);
  }
}

unsigned page_memory_limit() {
#ifdef QUORVALE_TEST_BUILD
  // Test builds: a small limit, so that a test page reaches it soon.
  if (const char* mib = std::getenv("QUORVALE_TEST_PAGE_MEMORY_MIB")) return static_cast<unsigned>(std::atoi(mib));
#endif
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  return browser::page_memory_limit_mib(pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0);
}

// One page's process is stopped past its share of the machine's memory (the engine's own check,
// every second: a page allocating fast outruns a slower look by as much again), so that no page
// can take it all. Memory is given back from half of it on. The engine takes the thresholds only
// in an order that keeps conservative < strict < kill at each step.
WebKitMemoryPressureSettings* page_memory_settings() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, page_memory_limit());
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(memory, 1.0);
  return memory;
}

WebKitWebContext* browser_context(GuiApp& app) {
  if (g_context) return g_context;
  // What pages keep in their network process (Blobs, above all) counts against the same limit as
  // a page's own process. The engine has one such setting for every network process, read as each
  // one starts: set here, after the application's page started its own (its first view asked for
  // this one), it holds the browser pages' network process and those started after it.
  WebKitMemoryPressureSettings* network = page_memory_settings();
  webkit_website_data_manager_set_memory_pressure_settings(network);
  webkit_memory_pressure_settings_free(network);
  std::string data_dir = (app.paths().app_data / "browser").string();
  std::string cache_dir = (app.paths().app_data / "browser-cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = page_memory_settings();
  g_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(g_context, browser::kLocalPageScheme, on_local_file, nullptr, nullptr);
  g_signal_connect(g_context, "download-started", G_CALLBACK(on_download_started), nullptr);
  // Only local pages may load local files or go to them: a web page can neither show, fetch,
  // frame nor link to one, whatever view it is in.
  webkit_security_manager_register_uri_scheme_as_display_isolated(webkit_web_context_get_security_manager(g_context),
                                                                  browser::kLocalPageScheme);
  return g_context;
}

// Whether a page may go to a local page is decided off the main thread (the path is resolved
// on the disk), then the navigation goes on or is dropped.
struct LocalNavigation {
  WebKitWebView* view;
  WebKitPolicyDecision* decision;
  browser::LocalNavigation target;
  ~LocalNavigation() {
    g_object_unref(decision);
    g_object_unref(view);
  }
};

void resolve_local_navigation(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* nav = static_cast<LocalNavigation*>(data);
  browser::LocalNavigation& target = nav->target;
  target.real = real_path_of(target.path);
  struct stat st {};
  target.regular = target.real && ::stat(target.real->c_str(), &st) == 0 && S_ISREG(st.st_mode);
  g_task_return_boolean(task, TRUE);
}

// Acts on the policy's answer to a navigation or a main-frame response. Touches no view entry
// after a move: the new navigation's hook may close views.
void act_on(WebKitWebView* view, WebKitPolicyDecision* decision, const browser::Verdict& verdict) {
  if (verdict.kind == browser::Verdict::kUse) {
    webkit_policy_decision_use(decision);
    return;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict.kind == browser::Verdict::kMove) webkit_web_view_load_uri(view, verdict.address.c_str());
}

void decide_local_navigation(GObject*, GAsyncResult* result, gpointer) {
  auto* nav = static_cast<LocalNavigation*>(g_task_get_task_data(G_TASK(result)));
  const std::string* label = label_of(nav->view);
  if (!label) {
    webkit_policy_decision_ignore(nav->decision);
    return;
  }
  act_on(nav->view, nav->decision, g_views[*label].policy.navigation(nav->target));
}

gboolean renew_view(gpointer data);

// Turns on one of the engine's features by its name; an engine without it goes on without it.
void enable_engine_feature(WebKitSettings* settings, const char* name) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), name) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

// Where the page's guard does not run (a fresh empty frame), a page can still move within its
// own document (a new fragment) to an address over the limit: the engine asks the navigation
// check but goes on without waiting for its answer there. The view's history keeps each such
// step, with its whole address, in this process for as long as the view lives (megabytes a
// step, a hundred steps deep), and each step floods this process with it. So after the first
// such step (or two refused attempts at other over-long addresses) the view is made anew on a
// notice that the page was stopped, and the old one goes with its history.
void stop_page(const std::string& label, std::optional<std::string> why) {
  if (!why) return;
  // Before the page's next messages: each step it gets in costs megabytes.
  g_idle_add_full(G_PRIORITY_HIGH, renew_view, new Renewal{label, g_views[label].serial, std::move(*why)}, nullptr);
}

// How many frames the page has, all its frames' frames counted: asked in the guard's world, out of
// the page's reach. The answer goes to the view it was asked of, if it is still there.
constexpr const char* kFrameCountScript =
    "(function count(w) { var n = 0; for (var i = 0; i < w.length; i++) n += 1 + count(w[i]); return n; })(window)";
struct FrameCount {
  std::string label;
  browser::ViewSerial serial;
  std::uint64_t mark;
};

void on_frames_counted(GObject* object, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FrameCount> asked(static_cast<FrameCount*>(data));
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
  if (!value) return;  // the page went, or would not answer: asked again later
  const double count = jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
  g_object_unref(value);
  auto it = g_views.find(asked->label);
  if (count < 0 || it == g_views.end() || it->second.serial != asked->serial) return;
  it->second.policy.frames_counted(asked->mark, static_cast<std::size_t>(count));
}

void count_frames(WebKitWebView* view, const std::string& label) {
  BrowserView& v = g_views[label];
  const auto mark = v.policy.frames_asked(g_get_monotonic_time());
  if (!mark) return;
  webkit_web_view_evaluate_javascript(view, kFrameCountScript, -1, browser::kGuardWorld, nullptr, nullptr,
                                      on_frames_counted, new FrameCount{label, v.serial, *mark});
}

// A frame other than the top one gave itself an address by its own history call: its guard tells
// the length, in its world, out of the page's reach.
void on_frame_history_call(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  const std::string* label = label_of(view);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const double length = jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
  if (!label || !(length >= 0 && length <= static_cast<double>(browser::kMaxPageAddressBytes))) return;
  stop_page(*label, g_views[*label].policy.frame_history_call(static_cast<std::size_t>(length), g_get_monotonic_time()));
  count_frames(view, *label);
}

gboolean take_local_response(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  const std::string* label = label_of(view);
  if (!label) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  const browser::Verdict verdict = g_views[*label].policy.main_response(uri ? uri : "");
  if (verdict.kind == browser::Verdict::kUse) return FALSE;
  act_on(view, WEBKIT_POLICY_DECISION(decision), verdict);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return take_local_response(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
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
  if (std::strlen(uri) > browser::kMaxPageAddressBytes) {
    webkit_policy_decision_ignore(decision);
    stop_page(*label, g_views[*label].policy.over_long());
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    const auto step = g_views[*label].policy.frame_navigation(uri, g_get_monotonic_time());
    stop_page(*label, step.stop);
    count_frames(view, *label);
    if (!step.allowed) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  std::string own_label = *label;  // the hook may close views
  if (!browser::navigation_allowed(*app, own_label, uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  std::string path = browser::local_page_path(uri);
  if (path.empty()) {
    // Not a local page; an address of the local-page scheme that names none goes nowhere, and
    // the engine's own file addresses are never loaded.
    auto scheme_is = [&](const char* scheme) {
      return g_ascii_strncasecmp(uri, scheme, std::strlen(scheme)) == 0 && uri[std::strlen(scheme)] == ':';
    };
    if (!scheme_is(browser::kLocalPageScheme) && !scheme_is("file")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;  // no new windows are opened
  browser::LocalNavigation target;
  target.uri = uri;
  target.host = browser::local_page_host(uri);
  target.path = std::move(path);
  target.history_step = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
  auto* nav = new LocalNavigation{WEBKIT_WEB_VIEW(g_object_ref(view)), WEBKIT_POLICY_DECISION(g_object_ref(decision)),
                                  std::move(target)};
  GTask* task = g_task_new(nullptr, nullptr, decide_local_navigation, nullptr);
  g_task_set_task_data(task, nav, [](gpointer p) { delete static_cast<LocalNavigation*>(p); });
  g_task_run_in_thread(task, resolve_local_navigation);
  g_object_unref(task);
  return TRUE;
}

void schedule_report(WebKitWebView* view);

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) {
    // A crashed page's way back: whatever loads next ends the notice.
    const std::string* label = label_of(view);
    if (label && std::exchange(g_views[*label].crashed, false)) schedule_report(view);
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    const std::string* label = label_of(view);
    const char* uri = webkit_web_view_get_uri(view);
    if (label) g_views[*label].policy.committed(uri ? uri : "");
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  const std::string* label = label_of(view);
  GuiApp* app = GuiApp::current();
  if (label && app) browser::page_loaded(*app, std::string(*label));
}

// Tells the app's pages where a view's page stands now, once however many of its properties
// changed meanwhile, and only when something did. A page that changes its address or title
// without end is reported at most once per interval, with its address cut like its title.
gboolean report_page(gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  auto it = g_views.find(*label);
  GuiApp* app = GuiApp::current();
  if (it == g_views.end() || !app) return G_SOURCE_REMOVE;
  BrowserView& v = it->second;
  v.report_pending = false;
  const char* uri = webkit_web_view_get_uri(v.view);
  // A navigation refused on its way (a redirect to a local file) leaves the engine's address
  // empty, while the view still shows the page it was on: that page's address is where it stands.
  if (!uri || !*uri) {
    WebKitBackForwardListItem* current =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(v.view));
    uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
  }
  const char* title = webkit_web_view_get_title(v.view);
  const std::string_view raw = uri ? uri : "";
  const std::string local = browser::local_page_host(raw).empty() ? std::string() : browser::shown_address(raw);
  const std::string_view full = local.empty() ? raw : local;
  std::string_view shown = browser::cut_text(full, browser::kMaxUrlBytes);
  browser::PageState now{std::string(shown), std::string(browser::cut_text(title ? title : "", browser::kMaxTitleBytes)),
                         webkit_web_view_can_go_back(v.view) != FALSE, webkit_web_view_can_go_forward(v.view) != FALSE,
                         v.crashed};
  v.reported_cut = shown.size() < full.size();
  if (now == v.reported) return G_SOURCE_REMOVE;
  v.reported = std::move(now);
  v.last_report_us = g_get_monotonic_time();
  browser::page_changed(*app, *label, v.reported);
  return G_SOURCE_REMOVE;
}

void schedule_report(WebKitWebView* view) {
  const std::string* label = label_of(view);
  if (!label) return;
  BrowserView& v = g_views[*label];
  if (v.report_pending) return;
  v.report_pending = true;
  const gint64 wait_us = v.last_report_us + kReportIntervalUs - g_get_monotonic_time();
  if (wait_us <= 0) g_idle_add(report_page, new std::string(*label));
  else g_timeout_add(static_cast<guint>((wait_us + 999) / 1000), report_page, new std::string(*label));
}

void on_page_property(GObject* view, GParamSpec*, gpointer) { schedule_report(WEBKIT_WEB_VIEW(view)); }
// The page's address is looked at here rather than its history's new step: the engine keeps a
// copy of a step's address for each time it is asked for it, for as long as the step lives.
void on_page_address(GObject* object, GParamSpec*, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(object);
  const char* uri = webkit_web_view_get_uri(view);
  const std::size_t length = uri ? std::strlen(uri) : 0;
  if (const std::string* label = label_of(view))
    stop_page(*label, g_views[*label].policy.page_address(std::string_view(uri ? uri : "", length)));
  schedule_report(view);
}
// Each new step of the view's history holds what the page's frames hold; past the budget of all
// steps together, the page is stopped.
void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem* added, GList* removed, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  if (const std::string* label = label_of(view)) {
    std::vector<const void*> gone;
    for (GList* l = removed; l; l = l->next) gone.push_back(l->data);
    const char* top = added ? webkit_back_forward_list_item_get_uri(added) : nullptr;
    stop_page(*label, g_views[*label].policy.history_changed(gone, added, top ? top : ""));
  }
  schedule_report(view);
}

// A page's process the engine stopped for its memory: the view shows so, with nothing of the page kept.
void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const std::string* label = label_of(view);
  if (reason != WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT || !label) return;
  BrowserView& v = g_views[*label];
  if (auto why = v.policy.stop("used more than " + std::to_string(page_memory_limit()) + " MiB of memory"))
    g_idle_add(renew_view, new Renewal{*label, v.serial, std::move(*why)});
}

// A page's process that crashed: the cell is told, and says so in the user's language until a
// page loads again. The view keeps the page's address and history, so Refresh brings it back.
void on_process_crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const std::string* label = label_of(view);
  if (reason != WEBKIT_WEB_PROCESS_CRASHED || !label) return;
  g_views[*label].crashed = true;
  schedule_report(view);
}

// The engine paints a partial redraw of its view short: given a clip that starts below the view's
// top, it leaves as many rows unpainted at the clip's bottom, and the application's page shows
// through there until the whole view is drawn again. Whatever redraws part of a view (the page
// beneath it re-flowing, a tooltip going), the whole view is drawn again at the next frame. A view
// only partly on the window is measured by its part inside; `full_redraw_due` keeps a view whose
// clip never covers it (another view above it) from redrawing on every frame.
gboolean on_view_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  auto* due = static_cast<bool*>(g_object_get_data(G_OBJECT(widget), "full-redraw-due"));
  if (!due || !top) return FALSE;
  if (*due) {
    *due = false;
    return FALSE;
  }
  // The part of the view inside the window, in the view's coordinates.
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(top, widget, 0, 0, &ox, &oy);
  const int x0 = std::max(0, ox), y0 = std::max(0, oy);
  const int x1 = std::min(gtk_widget_get_allocated_width(widget), ox + gtk_widget_get_allocated_width(top));
  const int y1 = std::min(gtk_widget_get_allocated_height(widget), oy + gtk_widget_get_allocated_height(top));
  if (x1 <= x0 || y1 <= y0) return FALSE;
  bool whole = false;
  if (cairo_rectangle_list_t* rects = cairo_copy_clip_rectangle_list(cr)) {
    if (rects->status == CAIRO_STATUS_SUCCESS && rects->num_rectangles == 1) {
      const cairo_rectangle_t& r = rects->rectangles[0];
      whole = r.x <= x0 && r.y <= y0 && r.x + r.width >= x1 && r.y + r.height >= y1;
    }
    cairo_rectangle_list_destroy(rects);
  }
  if (!whole) {
    *due = true;
    gtk_widget_queue_draw(widget);
  }
  return FALSE;
}

// However the view goes (closed, renewed, with its window), its label goes with it.
void on_view_destroyed(GtkWidget* widget, gpointer) {
  for (auto it = g_views.begin(); it != g_views.end(); ++it) {
    if (GTK_WIDGET(it->second.view) == widget) {
      stop_downloads_of(it->first);
      browser::unregister_view(it->first, it->second.serial);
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

// A view placed wholly left of or above the window is parked (its cell is not shown). It is
// hidden to the engine, which then treats its page as a background tab's (hidden to the page,
// its timers and drawing throttled); placed back, it is shown and its page goes on.
void show_unless_parked(GtkWidget* view, const ViewGeometry& g) {
  const bool parked = static_cast<std::int64_t>(g.x) + g.w <= 0 || static_cast<std::int64_t>(g.y) + g.h <= 0;
  gtk_widget_set_visible(view, !parked);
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
  WebKitUserScript* history_cap =
      webkit_user_script_new(browser::history_cap_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, history_cap);
  webkit_user_script_unref(history_cap);
  WebKitUserScript* navigation_cap = webkit_user_script_new_for_world(
      browser::navigation_cap_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, browser::kGuardWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, navigation_cap);
  webkit_user_script_unref(navigation_cap);
  webkit_user_content_manager_register_script_message_handler_in_world(content, browser::kFrameHistoryChannel,
                                                                       browser::kGuardWorld);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, browser::kUserAgent);
  // The guard script above needs the page's "navigate" event (the Navigation API).
  enable_engine_feature(settings, "NavigationAPI");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", browser_context(*this),
                                            "user-content-manager", content, "settings", settings, nullptr));
  const std::string frame_history = std::string("script-message-received::") + browser::kFrameHistoryChannel;
  g_signal_connect_object(content, frame_history.c_str(), G_CALLBACK(on_frame_history_call), view,
                          static_cast<GConnectFlags>(0));
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_crashed), nullptr);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_page_address), nullptr);
  g_object_set_data_full(G_OBJECT(view), "full-redraw-due", new bool(false), [](gpointer p) { delete static_cast<bool*>(p); });
  g_signal_connect(view, "draw", G_CALLBACK(on_view_draw), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_page_property), nullptr);
  g_signal_connect(webkit_web_view_get_back_forward_list(view), "changed", G_CALLBACK(on_history_changed), view);
  BrowserView entry;
  entry.view = view;
  const std::string address = entry.policy.user_sent(url);
  entry.serial = browser::register_view(label);
  g_views[label] = std::move(entry);
  place(*w, GTK_WIDGET(view), geometry, false);
  // Shown as it is made, parked or not: made hidden, a view at times never drew its first page
  // once placed. Its cell's first placement hides it if it stays parked.
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, address.c_str());
  return Unit{};
}

namespace {

// Makes the view anew where it stands, with its label and size, on the stopped-page notice.
gboolean renew_view(gpointer data) {
  std::unique_ptr<Renewal> renewal(static_cast<Renewal*>(data));
  const std::string* label = &renewal->label;
  GuiApp* app = GuiApp::current();
  auto it = g_views.find(*label);
  if (!app || it == g_views.end() || !browser::is_current_view(*label, renewal->serial)) return G_SOURCE_REMOVE;
  WebKitWebView* old = it->second.view;
  AppWindow* w = window_holding(*app, old);
  std::string window;
  for (auto& [name, each] : app->windows())
    if (each.get() == w) window = name;
  if (!w || !w->children || window.empty()) return G_SOURCE_REMOVE;
  const int scale = std::max(1, scale_of(*w));
  int x = 0, y = 0, width = 1, height = 1;
  gtk_container_child_get(GTK_CONTAINER(w->children), GTK_WIDGET(old), "x", &x, "y", &y, nullptr);
  gtk_widget_get_size_request(GTK_WIDGET(old), &width, &height);
  const ViewGeometry at{x * scale, y * scale, static_cast<std::uint32_t>(std::max(1, width) * scale),
                        static_cast<std::uint32_t>(std::max(1, height) * scale)};
  gtk_widget_destroy(GTK_WIDGET(old));  // takes its entry and its label with it
  // A view that cannot be made anew stays gone, and its cell is told so at its next command.
  if (failed(app->browser_view_create(window, *label, "about:blank", at))) return G_SOURCE_REMOVE;
  if (WebKitWebView* fresh = app->browser_view(*label))
    webkit_web_view_load_html(fresh, stopped_page(renewal->why).c_str(), nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void GuiApp::browser_view_navigate(const std::string& label, const std::string& url) {
  auto it = g_views.find(label);
  if (it == g_views.end()) return;
  BrowserView& v = it->second;
  std::string target = url;
  // The cut address the app's pages were given stands for the page's whole one.
  const char* real = webkit_web_view_get_uri(v.view);
  if (v.reported_cut && real && url == v.reported.url) target = real;
  webkit_web_view_load_uri(v.view, v.policy.user_sent(target).c_str());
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
  if (!w || !w->children) return;
  place(*w, GTK_WIDGET(view), geometry, true);
  show_unless_parked(GTK_WIDGET(view), geometry);
}

void GuiApp::browser_view_set_zoom(const std::string& label, double factor) {
  if (WebKitWebView* view = browser_view(label)) webkit_web_view_set_zoom_level(view, factor);
}

void GuiApp::browser_view_eval(const std::string& label, const std::string& script) {
  if (WebKitWebView* view = browser_view(label))
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GuiApp::browser_download_answer(std::uint64_t id, bool save) {
  auto it = g_downloads.find(id);
  if (it == g_downloads.end() || !g_download_book.answered(id)) return;
  Download& d = it->second;
  if (!save) {
    d.stopped = true;
    webkit_download_cancel(d.download);
    return;
  }
  d.folder = paths().downloads();
  auto staged = browser::downloads::stage(d.folder);
  if (failed(staged)) {
    d.failure = std::get<1>(staged);
    webkit_download_cancel(d.download);
    return;
  }
  d.staging = std::get<0>(staged);
  webkit_download_set_allow_overwrite(d.download, FALSE);
  webkit_download_set_destination(d.download, d.staging->file.c_str());
  d.last_progress_us = g_get_monotonic_time();
  tell_download(d, id, "running", {{"received", 0}, {"file", browser::downloads::free_name(d.folder, d.name)}});
}

void GuiApp::browser_download_cancel(std::uint64_t id) {
  auto it = g_downloads.find(id);
  if (it == g_downloads.end()) return;
  g_download_book.answered(id);
  it->second.stopped = true;
  webkit_download_cancel(it->second.download);
}

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(hold_destination), nullptr);
    webkit_download_cancel(download);
  }), nullptr);
}

void GuiApp::browser_view_close(const std::string& label) {
  if (WebKitWebView* view = browser_view(label)) gtk_widget_destroy(GTK_WIDGET(view));  // leaves g_views and the registry as it goes
}

}  // namespace qv
