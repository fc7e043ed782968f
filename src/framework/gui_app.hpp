#pragma once
// The desktop host: GTK windows with WebKit views, the app's schemes and bridge, events,
// and the window-system services commands use.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app_handle.hpp"
#include "lib/config.hpp"
#include "lib/dispatcher.hpp"
#include "lib/event_outbox.hpp"
#include "lib/shown_sessions.hpp"
#include "lib/local_file_server.hpp"

namespace qv {

class FrameworkCommands;

struct AppWindow {
  std::string label;
  WindowConfig config;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkOverlay* overlay = nullptr;  // the web view, with room above it for child views
  GtkFixed* children = nullptr;   // browser views, placed over the web view (made on first use)

  // The last primary-button press on the view (window drags start from it).
  struct Press {
    bool valid = false;
    int x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press;

  // Maximised or restored, as last asked of the window manager while it has not applied it yet
  // (it shows in the window's state only then): a toggle meanwhile goes from what was asked.
  std::optional<bool> maximize_asked;

  // Set by a press on the view, cleared once the pointer moves away from where it was pressed:
  // meanwhile the view shows no tooltip.
  struct TooltipHold {
    bool held = false;
    double x_root = 0, y_root = 0;
  } tooltip_hold;

  // An external file drag over the view, which the host handles instead of the page.
  struct Drop {
    GdkDragContext* context = nullptr;  // the drag being dropped, while its data is fetched
    int x = 0, y = 0;                   // logical position in the view
    bool hovering = false;              // a file drag is over the view (enter was reported)
  } drop;
};

// Makes `layer`, a container laid over the window's page, pass the drops of files from other
// programs to the page as the page's own view does.
void take_page_file_drops(AppWindow& w, GtkWidget* layer);

// The context's pages download nothing: every download they start is cancelled before it is written.
void refuse_downloads(WebKitWebContext* context);

class GuiApp final : public AppHandle, public HostServices {
 public:
  GuiApp(Paths paths, AppContext context, std::string invoke_key);
  ~GuiApp() override;

  // The one instance, for GTK callbacks.
  static GuiApp* current();

  // AppHandle
  using AppHandle::emit;
  void emit(const std::string& event, const std::string& payload_json) override;
  void emit_output(const std::string& session_id, const std::string& payload_json) override;
  void set_shown_sessions(const std::string& window, std::vector<std::string> session_ids) override;
  HostServices& host() override { return *this; }

  // An event for the application view of one window only (its window events).
  void emit_to(const std::string& label, const std::string& event, const std::string& payload_json);

  // HostServices
  Result<Unit> clipboard_write_text(const std::string& text) override;
  Result<Unit> clipboard_write_secret_text(const std::string& text) override;  // secret_clipboard.cpp
  Result<std::optional<std::string>> clipboard_read_text() override;
  Result<Unit> clipboard_write_image(std::uint32_t width, std::uint32_t height,
                                     const std::vector<std::uint8_t>& rgba) override;
  Result<bool> is_window_foreground(const std::string& label) override;
  [[noreturn]] void end_process(int code) override;

  // Browser views (browser_views.cpp).
  bool run_on_main(std::function<void()> fn) override;
  bool window_exists(const std::string& window) override;
  std::optional<Result<ViewGeometry>> window_client_area(const std::string& window) override;
  Result<Unit> browser_view_create(const std::string& window, const std::string& label, const std::string& url,
                                   const ViewGeometry& geometry) override;
  void browser_view_navigate(const std::string& label, const std::string& url) override;
  void browser_view_go_back(const std::string& label) override;
  void browser_view_go_forward(const std::string& label) override;
  void browser_view_set_bounds(const std::string& label, const ViewGeometry& geometry) override;
  void browser_view_set_zoom(const std::string& label, double factor) override;
  void browser_view_eval(const std::string& label, const std::string& script) override;
  void browser_view_close(const std::string& label) override;
  void browser_download_answer(std::uint64_t id, bool save) override;
  void browser_download_cancel(std::uint64_t id) override;
  // The browser view with this label, or none (main thread).
  WebKitWebView* browser_view(const std::string& label);

  // Windows (main thread only). The address of a window is an application page unless it
  // names a scheme of its own.
  AppWindow* create_window(const WindowConfig& config);
  AppWindow* window_by_label(const std::string& label);
  AppWindow* window_by_view(WebKitWebView* view);
  std::map<std::string, std::unique_ptr<AppWindow>>& windows() { return windows_; }

  // Creates the configured windows; called once when the loop is first ready.
  void create_configured_windows();

  // Asks the window to close: its page may hold the request back (main thread only).
  void request_close(AppWindow& window);

  const AppContext& context() const { return context_; }
  const std::string& invoke_key() const { return invoke_key_; }
  CommandRegistry& registry() { return registry_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  FrameworkCommands& framework() { return *framework_; }
  WebKitWebContext* web_context() { return web_context_; }

  // Asks the loop to end with `code` once it returns to the loop.
  void exit(int code);
  int exit_code() const { return exit_code_; }

  // The window's page went or loaded again: it will acknowledge no more terminal output, and
  // what it said about its focus no longer holds.
  void forget_page(const std::string& label);

  // True when the view shows a page of the app's own origin (or, in development builds,
  // of the development server).
  static bool is_app_page(WebKitWebView* view);
  // That page's origin, for the bridge's and schemes' answers; the app origin otherwise.
  static std::string page_origin(WebKitWebView* view);

 private:
  void queue_event(OutgoingEvent e);
  // Sends what the outbox holds to the windows' pages (main thread).
  // `later`: the delivery scheduled for events that could wait.
  void deliver_events(bool later = false);
  void on_window_destroyed(GtkWindow* window);
  static void on_destroy(GtkWidget* widget, gpointer self);

  AppContext context_;
  std::string invoke_key_;
  CommandRegistry registry_;
  Dispatcher dispatcher_;
  std::unique_ptr<FrameworkCommands> framework_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<LocalFileServer> local_files_;  // the app pages' local files
  std::map<std::string, std::unique_ptr<AppWindow>> windows_;
  EventOutbox outbox_;
  ShownSessions shown_sessions_;
  int exit_code_ = 0;
  std::atomic<bool> accepting_{true};  // the loop still takes work from other threads
};

// A window's scale factor (physical pixels per logical pixel).
inline int scale_of(AppWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

}  // namespace qv
