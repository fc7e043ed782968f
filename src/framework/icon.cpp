/*
 * Draws the icon as 32×32 RGBA pixels on first use, keeps them for later calls, and wraps that
 * same memory in a GdkPixbuf.
 */
#include "framework/icon.hpp"

#include <algorithm>
#include <cmath>

namespace qv {

const std::vector<std::uint8_t>& app_icon_rgba() {
  static const std::vector<std::uint8_t> pixels = [] {
    constexpr int N = 32;
    std::vector<std::uint8_t> px(N * N * 4, 0);
    for (int y = 0; y < N; ++y) {
      for (int x = 0; x < N; ++x) {
        double cx = x + 0.5 - N / 2.0, cy = y + 0.5 - N / 2.0;
        // Rounded tile with a 7 px corner radius.
        double qx = std::max(std::abs(cx) - (N / 2.0 - 7), 0.0), qy = std::max(std::abs(cy) - (N / 2.0 - 7), 0.0);
        // Signed distance to the tile's edge, negative inside. Pixel (0,0) gives about 2.2, so
        // alpha 0; pixel (0,16) gives -0.5, so alpha 1.
        double tile = std::sqrt(qx * qx + qy * qy) - 7;
        double alpha = std::clamp(0.5 - tile, 0.0, 1.0);
        double r = std::sqrt(cx * cx + cy * cy);
        bool ring = r > 6.5 && r < 10.5;
        bool tail = cx > 3 && cy > 3 && std::abs(cx - cy) < 2.2 && cx < 12;
        std::uint8_t* p = &px[(y * N + x) * 4];
        if (ring || tail) {
          p[0] = 28, p[1] = 25, p[2] = 23;
        } else {
          p[0] = 245, p[1] = 179, p[2] = 1;
        }
        p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
      }
    }
    return px;
  }();
  return pixels;
}

GdkPixbuf* app_icon_pixbuf() {
  const auto& px = app_icon_rgba();
  // The bytes are not copied: this relies on the pixels being static and never changed.
  GBytes* bytes = g_bytes_new_static(px.data(), px.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  // The pixbuf keeps its own reference to the bytes; the caller owns the returned pixbuf.
  g_bytes_unref(bytes);
  return pb;
}

}  // namespace qv
