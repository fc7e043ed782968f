#pragma once
// Services that need the window system. The GUI host implements them on GTK; the
// headless harness keeps an in-memory clipboard and refuses the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv {

template <typename T>
using Result = std::variant<T, std::string>;  // value, or error text

struct Unit {};

// A position and size in physical pixels.
struct ViewGeometry {
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 1, h = 1;
};

inline bool failed(const auto& r) { return r.index() == 1; }

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Clipboard (text and images).
  virtual Result<Unit> clipboard_write_text(const std::string& text) = 0;
  virtual Result<std::optional<std::string>> clipboard_read_text() = 0;
  // An image of 8-bit RGBA pixels (width × height × 4 bytes, rows top to bottom), which other
  // programs find as image/png.
  virtual Result<Unit> clipboard_write_image(std::uint32_t width, std::uint32_t height,
                                             const std::vector<std::uint8_t>& rgba) = 0;
  // A text marked as a secret, which password managers and clipboard-history tools then
  // leave out of their history. Hosts without such a mark write it as plain text.
  virtual Result<Unit> clipboard_write_secret_text(const std::string& text) { return clipboard_write_text(text); }

  // Whether the window with this label is the active (foreground) window.
  virtual Result<bool> is_window_foreground(const std::string& label) = 0;

  // Ends the process with `code` after the host's own clean-up; never returns to the caller
  // (a thread other than the window system's waits here until the process is gone). Hosts
  // without clean-up of their own end at once.
  [[noreturn]] virtual void end_process(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  }

  // ---- browser views: web pages in views of their own, laid over an application window --
  // Hands `fn` to the thread that owns windows and views; false when it takes no more work.
  // Hosts without a window system take nothing.
  virtual bool run_on_main(std::function<void()> fn) { return false; }
  // The calls below run on that thread. They act only on browser views, never on an
  // application window's own view, and skip a label that names no browser view.
  virtual bool window_exists(const std::string& window) { return false; }
  // The client area of an application window on screen (physical pixels), nothing when no
  // window has this label, or the window system's reason why it cannot say.
  virtual std::optional<Result<ViewGeometry>> window_client_area(const std::string& window) { return std::nullopt; }
  // A new view over `window` at `geometry` (physical pixels of its client area); refuses a
  // label that any view of the process carries. The new view's label is registered
  // (browser::register_view) before this returns; a view's label is unregistered as the view is
  // destroyed, whatever destroys it.
  virtual Result<Unit> browser_view_create(const std::string& window, const std::string& label, const std::string& url,
                                           const ViewGeometry& geometry) {
    return std::string("browser views need a window system");
  }
  virtual void browser_view_navigate(const std::string& label, const std::string& url) {}
  // One step back or forward in the view's own history; nothing when there is none.
  virtual void browser_view_go_back(const std::string& label) {}
  virtual void browser_view_go_forward(const std::string& label) {}
  virtual void browser_view_set_bounds(const std::string& label, const ViewGeometry& geometry) {}
  virtual void browser_view_set_zoom(const std::string& label, double factor) {}
  virtual void browser_view_eval(const std::string& label, const std::string& script) {}
  virtual void browser_view_close(const std::string& label) {}
  // The user's answer to download `id` asked in its view's cell: saved into the download folder,
  // or not at all. A download not asked, or answered before, is left alone.
  virtual void browser_download_answer(std::uint64_t id, bool save) {}
  // Stops download `id` and removes what it wrote.
  virtual void browser_download_cancel(std::uint64_t id) {}
};

}  // namespace qv
