#pragma once
// JPEG, GIF, WebP and BMP pictures decoded at the size they are shown: a GIF's first frame by
// giflib, row by row; an animated WebP's first frame by libwebp, which scales as it decodes; the
// others by the system's image loader (gdk-pixbuf), a JPEG at a reduced scale by its decoder, the
// rest whole and then reduced. Only the decoder of the kind the file's first bytes name is ever
// used, so no other kind of file (an SVG, say) reaches a decoder through here.
#include <chrono>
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

using Deadline = std::chrono::steady_clock::time_point;

// What a picture's head says before anything of it is decoded.
struct PictureSize {
  std::uint32_t width = 0, height = 0;
};
struct PictureHead {
  PictureSize size;  // before any orientation is applied
  bool animated = false;
  // Whether its decoder holds every pixel (or every coefficient) of the whole picture: a
  // progressive JPEG, an interlaced GIF, a WebP or a BMP; a JPEG that is not progressive is read
  // at a scale, a GIF that is not interlaced row by row.
  bool whole = true;
};

// The head of the picture open on `fd`, or nullopt when it is damaged or `deadline` passed while
// it was read (a GIF is walked through to its second image, if any, to learn whether it animates;
// its pixels are not decoded).
std::optional<PictureHead> read_picture_head(int fd, PictureKind kind, Deadline deadline);

// What to do with a picture once its size (before any orientation is applied) is known.
struct LoadPlan {
  enum { refuse, decode } what = decode;
  std::uint32_t width = 0, height = 0;  // for decode: the size to decode at
  std::string error;                    // for refuse
};

// The first frame at the planned size, turned upright.
using LoadedPicture = browser::RgbaImage;

// Reads the picture open on `fd` (with pread, from its start) as `kind`: a GIF by giflib, its first
// frame row by row, shrunk as it comes; an animated WebP's first frame by libwebp at the size;
// the others by the system's loader. `plan` is asked once the header declares the size, before
// anything is decoded: it may refuse the picture (its error is answered) or name the size to
// decode the first frame at. Answers the error text for a file the loader cannot read, one larger
// than `max_file_bytes`, one whose header never came, or one still being read at `deadline` (then
// stopped; the system's loader is looked at between pieces of 64 KiB of the file).
std::variant<LoadedPicture, std::string> load_picture(int fd, PictureKind kind, std::uint64_t max_file_bytes,
                                                      const std::function<LoadPlan(PictureSize)>& plan, Deadline deadline);

}  // namespace qv::platform
