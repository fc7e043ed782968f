#include "lib/reduced_pictures.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
constexpr const char* kTooLong = "the picture took too long to read";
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

std::variant<ReducedPicture, std::string> reduce_png(int fd, const PngFacts& facts, std::uint32_t fit, platform::Deadline deadline) {
  if (!within_copy_bounds(facts)) return std::string(kTooLarge);
  const auto [out_w, out_h] = copy_size(facts.width, facts.height, fit);
  ReducedPicture out;
  try {
    std::optional<browser::RowShrinker> shrinker;
    if (!facts.interlaced) {
      const auto start = [&](std::uint32_t w, std::uint32_t h) {
        // The header was read again by the decoder: it must still be the one measured.
        if (w != facts.width || h != facts.height) return false;
        shrinker.emplace(w, h, out_w, out_h);
        return true;
      };
      const auto row = [&](const std::uint8_t* rgba) {
        shrinker->add(rgba);
        return std::chrono::steady_clock::now() < deadline;
      };
      if (auto error = browser::stream_png_rows(fd, start, row, kTooLong)) return *error;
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

bool late(platform::Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

// The copy of a picture of another kind whose head was read.
std::variant<ReducedPicture, std::string> reduce_loaded(int fd, platform::PictureKind kind, const platform::PictureHead& head,
                                                        std::uint32_t fit, platform::Deadline deadline) {
  const auto plan = [&](platform::PictureSize size) {
    // The decoder reads the header again: the file may have changed since.
    if (!within_loaded_bounds(size.width, size.height, !head.whole))
      return platform::LoadPlan{platform::LoadPlan::refuse, 0, 0, kTooLarge};
    const auto [w, h] = copy_size(size.width, size.height, fit);
    return platform::LoadPlan{platform::LoadPlan::decode, w, h};
  };
  auto loaded = platform::load_picture(fd, kind, kMaxLoadedFile, plan, deadline);
  if (auto* error = std::get_if<std::string>(&loaded)) return *error;
  const auto& image = std::get<platform::LoadedPicture>(loaded);
  auto encoded = browser::encode_png_rgba(image.pixels.data(), image.width, image.height);
  if (auto* error = std::get_if<std::string>(&encoded)) return *error;
  return ReducedPicture{std::move(std::get<std::vector<std::uint8_t>>(encoded)), image.width, image.height};
}

}  // namespace

bool within_loaded_bounds(std::uint32_t width, std::uint32_t height, bool streamed) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  return width <= kMaxCopySide && height <= kMaxCopySide && pixels <= kMaxCopyPixels &&
         (streamed || pixels <= kMaxWholePixels);
}

std::size_t ReducedPictures::decoding() const {
  std::lock_guard<std::mutex> lock(mu_);
  return making_.size();
}

void ReducedPictures::keep(const std::string& key, std::shared_ptr<const std::string> png) {
  const std::size_t size = png ? png->size() : 0;
  if (size > limits_.kept_bytes) return;
  kept_.push_front({key, std::move(png)});
  kept_bytes_ += size;
  while (kept_bytes_ > limits_.kept_bytes || kept_.size() > kMaxKept) {
    kept_bytes_ -= kept_.back().png ? kept_.back().png->size() : 0;
    kept_.pop_back();
  }
}

std::optional<HttpResponse> ReducedPictures::answer(int fd, std::string_view target, const std::string& origin) {
  const auto fit = fit_of_query(target);
  if (!fit) return std::nullopt;
  // No request waits for its turn, nor a copy is made, for longer than this each.
  const platform::Deadline wait_until = std::chrono::steady_clock::now() + limits_.decode_time;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const auto bytes = static_cast<std::uint64_t>(st.st_size);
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
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto* hit = find(key)) return ok(hit->png);
  }

  // What a picture needs is learnt from its head, before it takes a turn: one sent as it is takes none.
  std::function<std::variant<ReducedPicture, std::string>(platform::Deadline)> make;
  bool whole = false;
  if (const auto facts = read_png_facts(fd)) {
    if (!wants_copy(*facts, bytes, *fit)) return std::nullopt;
    // Measured before anything is decoded: a few bytes can declare a picture of gigapixels.
    if (!within_copy_bounds(*facts)) return text_response(413, kTooLarge, origin);
    whole = facts->interlaced;
    make = [fd, facts, fit](platform::Deadline deadline) { return reduce_png(fd, *facts, *fit, deadline); };
  } else if (const auto kind = platform::sniff_picture(fd)) {
    if (bytes > kMaxLoadedFile) return text_response(413, kTooLarge, origin);
    const auto head = platform::read_picture_head(fd, *kind, wait_until);
    if (!head && late(wait_until)) return text_response(503, kTooLong, origin);
    if (!head) return text_response(415, "the picture could not be read", origin);
    const PngFacts facts{head->size.width, head->size.height, false, head->animated ? 2u : 1u};
    if (!wants_copy(facts, bytes, *fit)) {
      // Remembered, so that a GIF is not walked through again to learn it.
      std::lock_guard<std::mutex> lock(mu_);
      keep(key, nullptr);
      return std::nullopt;
    }
    if (!within_loaded_bounds(facts.width, facts.height, !head->whole)) return text_response(413, kTooLarge, origin);
    whole = head->whole;
    make = [fd, kind, head, fit](platform::Deadline deadline) { return reduce_loaded(fd, *kind, *head, *fit, deadline); };
  } else {
    return std::nullopt;
  }

  std::unique_lock<std::mutex> lock(mu_);
  // One copy of a version at a time: who asks for it meanwhile waits and takes it.
  for (;;) {
    if (auto* hit = find(key)) return ok(hit->png);
    if (!making_.count(key) && busy_ < std::max(1u, limits_.at_once) &&
        (!whole || busy_whole_ < std::max(1u, limits_.whole_at_once)))
      break;
    if (turn_.wait_until(lock, wait_until) == std::cv_status::timeout) {
      lock.unlock();
      return text_response(503, kTooLong, origin);
    }
  }
  making_.insert(key);
  ++busy_;
  if (whole) ++busy_whole_;
  lock.unlock();
  const auto deadline = std::chrono::steady_clock::now() + limits_.decode_time;
  auto made = make(deadline);
  lock.lock();
  making_.erase(key);
  --busy_;
  if (whole) --busy_whole_;
  turn_.notify_all();
  ++made_;
  if (auto* error = std::get_if<std::string>(&made)) {
    const bool timed_out = late(deadline);
    lock.unlock();
    return text_response(timed_out ? 503 : 415, timed_out ? std::string(kTooLong) : *error, origin);
  }
  auto png = std::make_shared<const std::string>(std::get<ReducedPicture>(made).png.begin(), std::get<ReducedPicture>(made).png.end());
  keep(key, png);
  lock.unlock();
  return ok(png);
}

}  // namespace qv
