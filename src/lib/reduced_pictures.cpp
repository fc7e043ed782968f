#include "lib/reduced_pictures.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "browser/png_image.hpp"
#include "platform/picture_loader.hpp"

namespace qv {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Chunks looked at before the first image data; a head longer than that is taken as damaged.
constexpr int kMaxHeadChunks = 256;
// A file may carry this much beyond its pixels (its chunks, a poor compression) and still be
// served as it is.
constexpr std::uint64_t kSpareBytes = 64 * 1024;
// Interlaced files are read whole before they are decoded.
constexpr std::uint64_t kMaxInterlacedFile = 64ull << 20;
constexpr const char* kTooLarge = "the picture is too large to show";
// Pictures the system's loader reads are read whole from a file of at most this size.
constexpr std::uint64_t kMaxLoadedFile = 256ull << 20;
// Entries kept at most, copies and pictures found to be sent as they are.
constexpr std::size_t kMaxKept = 1024;

bool read_at(int fd, std::uint64_t at, void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Shrinks rows as they come: each row is added into the sums of the copy's row it falls in, and
// that row is written out once the next one begins. Colours are weighted by their opacity, so a
// transparent pixel's colour does not bleed into its neighbours.
class Shrinker {
 public:
  Shrinker(std::uint32_t width, std::uint32_t height, std::uint32_t out_w, std::uint32_t out_h)
      : width_(width), height_(height), out_w_(out_w), out_h_(out_h), column_(width), columns_in_(out_w, 0),
        sums_(static_cast<std::size_t>(out_w) * 4, 0), out_(static_cast<std::size_t>(out_w) * out_h * 4, 0) {
    for (std::uint32_t x = 0; x < width; ++x) {
      column_[x] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * out_w / width);
      ++columns_in_[column_[x]];
    }
  }

  void add(const std::uint8_t* rgba) {
    const auto target = static_cast<std::uint32_t>(static_cast<std::uint64_t>(row_) * out_h_ / height_);
    if (target != out_row_) flush();
    out_row_ = target;
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::uint8_t* p = rgba + static_cast<std::size_t>(x) * 4;
      std::uint64_t* s = &sums_[static_cast<std::size_t>(column_[x]) * 4];
      const std::uint64_t a = p[3];
      s[0] += p[0] * a;
      s[1] += p[1] * a;
      s[2] += p[2] * a;
      s[3] += a;
    }
    ++rows_in_;
    ++row_;
  }

  // The copy's pixels, once every row was added.
  const std::vector<std::uint8_t>& finish() {
    flush();
    return out_;
  }

 private:
  void flush() {
    if (rows_in_ == 0) return;
    std::uint8_t* o = &out_[static_cast<std::size_t>(out_row_) * out_w_ * 4];
    for (std::uint32_t x = 0; x < out_w_; ++x, o += 4) {
      std::uint64_t* s = &sums_[static_cast<std::size_t>(x) * 4];
      const std::uint64_t n = static_cast<std::uint64_t>(columns_in_[x]) * rows_in_;
      const std::uint64_t a = s[3];
      if (a > 0) {
        for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((s[c] + a / 2) / a);
        o[3] = static_cast<std::uint8_t>((a + n / 2) / n);
      }
      std::fill(s, s + 4, 0);
    }
    rows_in_ = 0;
  }

  std::uint32_t width_, height_, out_w_, out_h_;
  std::vector<std::uint32_t> column_;      // the copy's column of each column
  std::vector<std::uint32_t> columns_in_;  // columns that fall in each of the copy's columns
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint8_t> out_;
  std::uint32_t row_ = 0, out_row_ = 0, rows_in_ = 0;
};

}  // namespace

std::optional<PngFacts> read_png_facts(int fd) {
  unsigned char head[8 + 8 + 13];
  if (!read_at(fd, 0, head, sizeof head) || std::memcmp(head, kSignature, 8) != 0 || be32(head + 8) != 13 ||
      std::memcmp(head + 12, "IHDR", 4) != 0)
    return std::nullopt;
  PngFacts f;
  f.width = be32(head + 16);
  f.height = be32(head + 20);
  f.interlaced = head[28] != 0;
  if (f.width == 0 || f.height == 0) return std::nullopt;
  // The chunks up to the first image data; an animation declares itself there (acTL).
  std::uint64_t at = 8 + 8 + 13 + 4;
  for (int i = 0; i < kMaxHeadChunks; ++i) {
    unsigned char chunk[8 + 4];
    if (!read_at(fd, at, chunk, 8)) return std::nullopt;
    const std::uint32_t length = be32(chunk);
    if (length > 0x7FFFFFFFu) return std::nullopt;
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0) return f;
    if (std::memcmp(chunk + 4, "acTL", 4) == 0 && length >= 4) {
      if (!read_at(fd, at + 8, chunk + 8, 4)) return std::nullopt;
      f.frames = std::max<std::uint32_t>(1, be32(chunk + 8));
    }
    at += 8ull + length + 4;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> fit_of_query(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.substr(0, 4) != "fit=") continue;
    part.remove_prefix(4);
    if (part.empty() || part.size() > 9) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return std::clamp(n, kMinFit, kMaxFit);
  }
  return std::nullopt;
}

bool wants_copy(const PngFacts& f, std::uint64_t bytes, std::uint32_t fit) {
  const std::uint64_t pixels_need = static_cast<std::uint64_t>(f.width) * f.height * 4 + kSpareBytes;
  return f.width > fit || f.height > fit || f.frames > 1 || bytes > pixels_need;
}

std::pair<std::uint32_t, std::uint32_t> copy_size(std::uint32_t width, std::uint32_t height, std::uint32_t fit) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= fit) return {width, height};
  const auto side = [&](std::uint32_t v) {
    const auto n = static_cast<std::uint32_t>(std::llround(static_cast<double>(v) * fit / longer));
    return std::clamp<std::uint32_t>(n, 1, fit);
  };
  return {side(width), side(height)};
}

bool within_copy_bounds(const PngFacts& f) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(f.width) * f.height;
  return f.width <= kMaxCopySide && f.height <= kMaxCopySide && pixels <= kMaxCopyPixels &&
         (!f.interlaced || pixels <= kMaxInterlacedPixels);
}

std::variant<ReducedPicture, std::string> reduce_png(int fd, const PngFacts& facts, std::uint32_t fit) {
  if (!within_copy_bounds(facts)) return std::string(kTooLarge);
  const auto [out_w, out_h] = copy_size(facts.width, facts.height, fit);
  ReducedPicture out;
  try {
    std::optional<Shrinker> shrinker;
    if (!facts.interlaced) {
      const auto start = [&](std::uint32_t w, std::uint32_t h) {
        // The header was read again by the decoder: it must still be the one measured.
        if (w != facts.width || h != facts.height) return false;
        shrinker.emplace(w, h, out_w, out_h);
        return true;
      };
      if (auto error = browser::stream_png_rows(fd, start, [&](const std::uint8_t* row) { shrinker->add(row); }))
        return *error;
    } else {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxInterlacedFile)
        return std::string(kTooLarge);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
      if (!read_at(fd, 0, bytes.data(), bytes.size())) return std::string("the picture could not be read");
      auto decoded = browser::decode_png_rgba(bytes);
      if (auto* error = std::get_if<std::string>(&decoded)) return *error;
      const auto& image = std::get<browser::RgbaImage>(decoded);
      if (image.width != facts.width || image.height != facts.height) return std::string("the picture changed");
      shrinker.emplace(image.width, image.height, out_w, out_h);
      for (std::uint32_t y = 0; y < image.height; ++y)
        shrinker->add(image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4);
    }
    auto encoded = browser::encode_png_rgba(shrinker->finish().data(), out_w, out_h);
    if (auto* error = std::get_if<std::string>(&encoded)) return *error;
    out.png = std::move(std::get<std::vector<std::uint8_t>>(encoded));
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while shrinking the picture");
  }
  out.width = out_w;
  out.height = out_h;
  return out;
}

ReducedPictures::Kept* ReducedPictures::find(const std::string& key) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->key != key) continue;
    kept_.splice(kept_.begin(), kept_, it);
    return &kept_.front();
  }
  return nullptr;
}

std::uint64_t ReducedPictures::made() const {
  std::lock_guard<std::mutex> lock(mu_);
  return made_;
}

namespace {

// A picture given by the system's loader: its copy, the file itself, or a refusal.
struct AsIs {};
struct Refusal {
  int status;
  std::string text;
};
using Outcome = std::variant<ReducedPicture, AsIs, Refusal>;

Outcome reduce_loaded(int fd, platform::PictureKind kind, std::uint64_t bytes, std::uint32_t fit) {
  if (bytes > kMaxLoadedFile) return Refusal{413, kTooLarge};
  // Whether it animates is known only once it is read; a still one within the fit is sent as it is.
  const bool may_animate = kind == platform::PictureKind::gif || kind == platform::PictureKind::webp;
  const bool streamed = kind == platform::PictureKind::jpeg && !platform::is_progressive_jpeg(fd);
  PngFacts facts;
  bool too_large = false;
  const auto plan = [&](platform::PictureSize size) {
    facts.width = size.width;
    facts.height = size.height;
    if (!may_animate && !wants_copy(facts, bytes, fit)) return platform::LoadPlan{platform::LoadPlan::stop};
    if (!within_loaded_bounds(size.width, size.height, streamed)) {
      too_large = true;
      return platform::LoadPlan{platform::LoadPlan::refuse, 0, 0, kTooLarge};
    }
    const auto [w, h] = copy_size(size.width, size.height, fit);
    return platform::LoadPlan{platform::LoadPlan::decode, w, h};
  };
  auto loaded = platform::load_picture(fd, kind, kMaxLoadedFile, plan);
  if (auto* error = std::get_if<std::string>(&loaded)) return Refusal{too_large ? 413 : 415, *error};
  if (std::holds_alternative<platform::StoppedPicture>(loaded)) return AsIs{};
  const auto& picture = std::get<platform::LoadedPicture>(loaded);
  if (!picture.animated && !wants_copy(facts, bytes, fit)) return AsIs{};
  const auto& image = picture.image;
  auto encoded = browser::encode_png_rgba(image.pixels.data(), image.width, image.height);
  if (auto* error = std::get_if<std::string>(&encoded)) return Refusal{415, *error};
  return ReducedPicture{std::move(std::get<std::vector<std::uint8_t>>(encoded)), image.width, image.height};
}

}  // namespace

bool within_loaded_bounds(std::uint32_t width, std::uint32_t height, bool streamed) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  return width <= kMaxCopySide && height <= kMaxCopySide && pixels <= kMaxCopyPixels &&
         (streamed || pixels <= kMaxWholePixels);
}

std::optional<HttpResponse> ReducedPictures::answer(int fd, std::string_view target, const std::string& origin) {
  const auto fit = fit_of_query(target);
  if (!fit) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const auto bytes = static_cast<std::uint64_t>(st.st_size);
  std::function<Outcome()> make;
  if (const auto facts = read_png_facts(fd)) {
    if (!wants_copy(*facts, bytes, *fit)) return std::nullopt;
    // Measured before anything is decoded: a few bytes can declare a picture of gigapixels.
    if (!within_copy_bounds(*facts)) return text_response(413, kTooLarge, origin);
    make = [fd, facts, fit]() -> Outcome {
      auto made = reduce_png(fd, *facts, *fit);
      if (auto* error = std::get_if<std::string>(&made)) return Refusal{415, *error};
      return std::move(std::get<ReducedPicture>(made));
    };
  } else if (const auto kind = platform::sniff_picture(fd)) {
    make = [fd, kind, bytes, fit] { return reduce_loaded(fd, *kind, bytes, *fit); };
  } else {
    return std::nullopt;
  }
  const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                          std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(*fit);
  const auto ok = [&](const std::shared_ptr<const std::string>& png) -> std::optional<HttpResponse> {
    if (!png) return std::nullopt;
    HttpResponse r;
    r.content_type = "image/png";
    r.headers.emplace_back("Access-Control-Allow-Origin", origin);
    r.body = *png;
    return r;
  };
  std::unique_lock<std::mutex> lock(mu_);
  // One copy of a version at a time: who asks for it meanwhile waits and takes it.
  for (;;) {
    if (auto* hit = find(key)) return ok(hit->png);
    if (!making_.count(key) && busy_ < std::max(1u, limits_.at_once)) break;
    turn_.wait(lock);
  }
  making_.insert(key);
  ++busy_;
  lock.unlock();
  Outcome made = make();
  lock.lock();
  making_.erase(key);
  --busy_;
  turn_.notify_all();
  if (auto* refusal = std::get_if<Refusal>(&made)) {
    ++made_;
    lock.unlock();
    return text_response(refusal->status, refusal->text, origin);
  }
  std::shared_ptr<const std::string> png;
  if (auto* copy = std::get_if<ReducedPicture>(&made)) {
    ++made_;
    png = std::make_shared<const std::string>(copy->png.begin(), copy->png.end());
  }
  // A picture found to be sent as it is is remembered too, so a GIF is not read again to learn it.
  const std::size_t size = png ? png->size() : 0;
  if (size <= limits_.kept_bytes) {
    kept_.push_front({key, png});
    kept_bytes_ += size;
    while (kept_bytes_ > limits_.kept_bytes || kept_.size() > kMaxKept) {
      kept_bytes_ -= kept_.back().png ? kept_.back().png->size() : 0;
      kept_.pop_back();
    }
  }
  lock.unlock();
  return ok(png);
}

}  // namespace qv
