#pragma once
#include <cstdint>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace qv {

// The 32 x 32 RGBA window icon (4,096 bytes): our mark, a ring with a tail on an amber tile.
const std::vector<std::uint8_t>& app_icon_rgba();

// A new pixbuf of the icon (caller unrefs).
GdkPixbuf* app_icon_pixbuf();

}  // namespace qv
