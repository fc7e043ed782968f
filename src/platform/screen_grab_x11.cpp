/*
 * Copies a rectangle of the X root window into the caller's RGBA buffer. Each grab opens its own
 * connection and closes it again, so calls share no state. The rectangle is clipped to the default
 * screen, the remaining part is fetched as one image, and its pixels go to their offset within the
 * requested rectangle. Alpha is written last, over the whole buffer.
 */
#include "platform/screen_grab.hpp"

#include <algorithm>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qv {

namespace {

// Counts the zero bits below the mask: 0xff00 gives 8. A zero mask gives 0 instead of looping for
// ever.
int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Scales a channel of any width to 0..255, rounding to nearest: with mask 0xf800 and shift 11, max
// is 31 and a value of 16 becomes (4080 + 15) / 31 = 132. The zero-mask test also prevents a
// division by zero.
std::uint8_t channel(unsigned long pixel, unsigned long mask, int shift) {
  if (!mask) return 0;
  unsigned long max = mask >> shift;
  unsigned long v = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
}

class X11ScreenGrab final : public ScreenGrab {
 public:
  std::string grab(std::int64_t x, std::int64_t y, std::uint32_t w, std::uint32_t h,
                   std::vector<std::uint8_t>& rgba) override {
    // The rows below are written through raw pointers, so the size must match exactly.
    if (rgba.size() != static_cast<std::size_t>(w) * h * 4) return "the pixel buffer does not match the region";
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) {
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      if (wayland && *wayland)
        return "screen capture needs an X server (X11 or XWayland); this Wayland session has none";
      return "screen capture needs an X server, and DISPLAY is not set";
    }
    Display* dpy = XOpenDisplay(display_name);
    if (!dpy) return std::string("cannot open the X display ") + display_name;
    const int screen = DefaultScreen(dpy);
    const std::int64_t screen_w = DisplayWidth(dpy, screen), screen_h = DisplayHeight(dpy, screen);
    // Only the part on the screen is read (the server refuses a rectangle that leaves its
    // root window); the rest stays black.
    const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
    // With x = -10 and w = 100 on a wide screen, left is 0 and right is 90, so 90 columns are
    // read.
    const std::int64_t right = std::min<std::int64_t>(x + w, screen_w);
    const std::int64_t bottom = std::min<std::int64_t>(y + h, screen_h);
    std::string error;
    // A rectangle wholly off the screen is no error: nothing is read and the buffer only gets its
    // alpha.
    if (right > left && bottom > top) {
      XImage* img = XGetImage(dpy, RootWindow(dpy, screen), static_cast<int>(left), static_cast<int>(top),
                              static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), AllPlanes,
                              ZPixmap);
      if (!img) {
        error = "the X server gave no image of the screen";
      } else {
        const int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
        // In this layout a pixel lies in memory as blue, green, red and an ignored byte, so it can
        // be copied without the masks.
        const bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
                          img->blue_mask == 0xff && img->byte_order == LSBFirst;
        for (std::int64_t row = top; row < bottom; ++row) {
          // Offsets count from the requested corner, not the clipped one: with x = -10, the first
          // 10 pixels of each row are skipped.
          std::uint8_t* out = rgba.data() + ((static_cast<std::size_t>(row - y) * w) + (left - x)) * 4;
          // Image rows may be padded, so the step is bytes_per_line, not the width times the pixel
          // size.
          const auto* in = reinterpret_cast<const std::uint8_t*>(img->data) + (row - top) * img->bytes_per_line;
          for (std::int64_t col = 0; col < right - left; ++col, out += 4) {
            if (fast) {
              out[0] = in[col * 4 + 2];
              out[1] = in[col * 4 + 1];
              out[2] = in[col * 4];
            } else {
              // XGetPixel takes care of the image's depth and byte order; the masks then pick out
              // the channels.
              unsigned long p = XGetPixel(img, static_cast<int>(col), static_cast<int>(row - top));
              out[0] = channel(p, img->red_mask, rs);
              out[1] = channel(p, img->green_mask, gs);
              out[2] = channel(p, img->blue_mask, bs);
            }
          }
        }
        XDestroyImage(img);
      }
    }
    XCloseDisplay(dpy);
    // Opaque whatever the screen's fourth byte held, also where nothing was read.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return error;
  }
};

}  // namespace

std::unique_ptr<ScreenGrab> make_x11_screen_grab() { return std::make_unique<X11ScreenGrab>(); }

}  // namespace qv
