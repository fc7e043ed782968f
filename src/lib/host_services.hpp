#pragma once
// Services that need the window system. The GUI host implements them on GTK; the
// headless harness keeps an in-memory clipboard and refuses the rest.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv {

template <typename T>
using Result = std::variant<T, std::string>;  // value, or error text

struct Unit {};

inline bool failed(const auto& r) { return r.index() == 1; }

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Clipboard (text and PNG images).
  virtual Result<Unit> clipboard_write_text(const std::string& text) = 0;
  virtual Result<std::optional<std::string>> clipboard_read_text() = 0;
  virtual Result<Unit> clipboard_write_png(const std::vector<std::uint8_t>& png) = 0;
  // A text marked as a secret, which password managers and clipboard-history tools then
  // leave out of their history. Hosts without such a mark write it as plain text.
  virtual Result<Unit> clipboard_write_secret_text(const std::string& text) { return clipboard_write_text(text); }

  // Whether the window with this label is the active (foreground) window.
  virtual Result<bool> is_window_foreground(const std::string& label) = 0;
};

}  // namespace qv
