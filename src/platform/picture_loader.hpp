#pragma once
// JPEG, GIF, WebP and BMP pictures decoded at the size they are shown, by the system's image
// loader (gdk-pixbuf): a JPEG is decoded at a reduced scale by its decoder, the others whole and
// then reduced; an animated WebP's first frame is decoded at the size by libwebp. Only the loader
// of the kind the file's first bytes name is ever used, so no other kind of file (an SVG, say)
// reaches a decoder through here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "browser/png_image.hpp"

namespace qv::platform {

enum class PictureKind { jpeg, gif, webp, bmp };

// The kind the first bytes of the file open on `fd` name, or nullopt for any other file or a
// still WebP where the system has no loader for it.
std::optional<PictureKind> sniff_picture(int fd);

// Whether the JPEG open on `fd` is progressive: its decoder then holds every coefficient of the
// whole picture, so it costs as much as a picture decoded whole. False when no frame header is
// found in its first markers.
bool is_progressive_jpeg(int fd);

// What to do with a picture once its size (before any orientation is applied) is known.
struct PictureSize {
  std::uint32_t width = 0, height = 0;
};
struct LoadPlan {
  enum { refuse, stop, decode } what = decode;
  std::uint32_t width = 0, height = 0;  // for decode: the size to decode at
  std::string error;                    // for refuse
};

struct LoadedPicture {
  browser::RgbaImage image;  // the first frame at the planned size, turned upright
  bool animated = false;
};
struct StoppedPicture {
  PictureSize size;
};

// Reads the picture open on `fd` (with pread, from its start) with the loader of `kind`. `plan`
// is asked once the header declares the size, before anything is decoded: it may refuse the
// picture (its error is answered), stop there (the size is answered), or name the size to decode
// the first frame at. Answers the error text for a file the loader cannot read, one larger than
// `max_file_bytes`, or one whose header never came.
std::variant<LoadedPicture, StoppedPicture, std::string> load_picture(int fd, PictureKind kind, std::uint64_t max_file_bytes,
                                                                       const std::function<LoadPlan(PictureSize)>& plan);

}  // namespace qv::platform
