#pragma once
// Pictures made to cost the page what the screen needs. A page that asks for a picture with
// "fit=<pixels>" in its address gets the file itself when it is a still picture within that size,
// and otherwise a copy made here, on the server's thread: a PNG larger than the fit either way is
// decoded row by row and shrunk as it streams (never held whole); a JPEG, GIF, WebP or BMP is
// decoded at the copy's size by the system's loader (`platform/picture_loader.hpp`); an animated
// picture is shown by its first frame; and a file that carries more bytes than its pixels need is
// written anew. What a picture needs is learnt from its head first: one sent as it is waits for
// nothing. Copies are made a few at a time, fewer of pictures decoded whole; a copy that takes
// longer than a bound is stopped, and a request that waited that long for its turn is refused,
// so no picture waits long for another's. Copies are kept by file and change (device, inode, size,
// modification time) and fit, within a bound.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/assets.hpp"
#include "platform/picture_loader.hpp"

namespace qv {

// A PNG's header and what precedes its first image data.
struct PngFacts {
  std::uint32_t width = 0, height = 0;
  bool interlaced = false;
  std::uint32_t frames = 1;  // an animated PNG's declared frame count
};

// Reads the head of the PNG open on `fd`; nullopt when it is no PNG or its head is damaged.
std::optional<PngFacts> read_png_facts(int fd);

// What a copy is made from at most; past it a picture is refused rather than decoded.
inline constexpr std::uint64_t kMaxCopyPixels = 1ull << 30;
inline constexpr std::uint32_t kMaxCopySide = 1u << 18;
// Interlaced pictures are decoded whole, so their bound is smaller.
inline constexpr std::uint64_t kMaxInterlacedPixels = 16ull << 20;
// Whether a copy may be made of the picture at all.
bool within_copy_bounds(const PngFacts& facts);
// Pictures of other kinds are decoded whole by the system's loader, but for a JPEG that is not
// progressive: its decoder reads it at an eighth of its size when asked for a small copy.
inline constexpr std::uint64_t kMaxWholePixels = 64ull << 20;
// Whether a copy may be made of a picture of another kind (`streamed`: a JPEG that is not progressive).
bool within_loaded_bounds(std::uint32_t width, std::uint32_t height, bool streamed);

// The fit a page may ask for.
inline constexpr std::uint32_t kMinFit = 64, kMaxFit = 4096;

// The "fit" of an address's query (clamped to kMinFit..kMaxFit), or nullopt when it has none.
std::optional<std::uint32_t> fit_of_query(std::string_view target);

// Whether the page gets a copy of a picture of `bytes` bytes rather than the file.
bool wants_copy(const PngFacts& facts, std::uint64_t bytes, std::uint32_t fit);

// The size of the copy: scaled to lie within fit × fit, never up, proportions kept, at least 1.
std::pair<std::uint32_t, std::uint32_t> copy_size(std::uint32_t width, std::uint32_t height, std::uint32_t fit);

struct ReducedPicture {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0, height = 0;
};

// The copy of the PNG open on `fd`: its still image, each pixel of the copy the average of the
// pixels it covers (weighted by their opacity). Answers the error text for a picture it cannot
// read, that lies past the bounds above, or that is still being read at `deadline`.
std::variant<ReducedPicture, std::string> reduce_png(int fd, const PngFacts& facts, std::uint32_t fit,
                                                     platform::Deadline deadline = platform::Deadline::max());

class ReducedPictures {
 public:
  struct Limits {
    // Encoded copies kept for pages that ask again.
    std::size_t kept_bytes = 64u << 20;
    // Copies made at once, and of those, copies of pictures decoded whole (every pixel held);
    // others wait their turn.
    unsigned at_once = 4;
    unsigned whole_at_once = 2;
    // How long a copy may take to be made, and a request may wait for its turn: past it the
    // picture is refused (503).
    std::chrono::milliseconds decode_time{5000};
  };
  ReducedPictures() : ReducedPictures(Limits{}) {}
  explicit ReducedPictures(Limits limits) : limits_(limits) {}

  // The answer to a request for the file open on `fd` with request target `target`: nullopt
  // when the file itself is served (no fit asked, no picture of a kind read here, or no copy
  // wanted), else the copy or the refusal.
  std::optional<HttpResponse> answer(int fd, std::string_view target, const std::string& origin);

  // Copies made or refused so far (not taken from those kept).
  std::uint64_t made() const;
  // Copies being made now.
  std::size_t decoding() const;

 private:
  struct Kept {
    std::string key;
    std::shared_ptr<const std::string> png;  // null: the file is sent as it is
  };
  Kept* find(const std::string& key);
  void keep(const std::string& key, std::shared_ptr<const std::string> png);  // under mu_

  Limits limits_;
  mutable std::mutex mu_;
  std::condition_variable turn_;
  std::list<Kept> kept_;  // most recently used first
  std::size_t kept_bytes_ = 0;
  std::set<std::string> making_;
  unsigned busy_ = 0, busy_whole_ = 0;
  std::uint64_t made_ = 0;
};

}  // namespace qv
