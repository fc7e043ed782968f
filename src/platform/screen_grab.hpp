#pragma once
// Reading pixels off the screen. On Linux this is the X server's root window (X11, or
// XWayland's); a Wayland session without an X server has nothing to read from.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qv {

class ScreenGrab {
 public:
  virtual ~ScreenGrab() = default;
  // Fills `rgba` (w × h × 4 bytes, rows top to bottom, already sized and zeroed by the caller)
  // with the screen rectangle at (x, y) as opaque RGBA. Parts of the rectangle that lie off
  // the screen stay black. Answers an error text, or nothing on success.
  virtual std::string grab(std::int64_t x, std::int64_t y, std::uint32_t w, std::uint32_t h,
                           std::vector<std::uint8_t>& rgba) = 0;
};

// A grab over its own connection to the X server named by DISPLAY, so that it can run on
// any thread without touching the window system's main-thread connection.
std::unique_ptr<ScreenGrab> make_x11_screen_grab();

}  // namespace qv
