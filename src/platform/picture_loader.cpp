#include "platform/picture_loader.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qv::platform {

namespace {

// Bytes handed to the loader at a time.
constexpr std::size_t kChunk = 64 * 1024;
// Markers looked at for a JPEG's frame header.
constexpr int kMaxJpegMarkers = 64;

std::size_t read_at(int fd, std::uint64_t at, void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t total = 0;
  while (total < n) {
    const ssize_t got = ::pread(fd, p + total, n - total, static_cast<off_t>(at + total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

const char* loader_name(PictureKind kind) {
  switch (kind) {
    case PictureKind::jpeg: return "jpeg";
    case PictureKind::gif: return "gif";
    case PictureKind::webp: return "webp";
    case PictureKind::bmp: return "bmp";
  }
  return "";
}

struct Reading {
  const std::function<LoadPlan(PictureSize)>* plan;
  bool sized = false;
  PictureSize size;
  std::optional<LoadPlan> halted;  // a refusal or a stop
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* r = static_cast<Reading*>(data);
  if (r->sized) return;
  r->sized = true;
  if (width <= 0 || height <= 0) {
    r->halted = LoadPlan{LoadPlan::refuse, 0, 0, "the picture has no size"};
  } else {
    r->size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    LoadPlan p = (*r->plan)(r->size);
    if (p.what == LoadPlan::decode && p.width > 0 && p.height > 0) {
      gdk_pixbuf_loader_set_size(loader, static_cast<int>(p.width), static_cast<int>(p.height));
      return;
    }
    if (p.what == LoadPlan::decode) p = LoadPlan{LoadPlan::refuse, 0, 0, "the picture has no size"};
    r->halted = std::move(p);
  }
  // A size of nothing tells the decoder to allocate nothing more: it is closed next.
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

std::string loader_error(GError* error) {
  std::string text = "the picture could not be read";
  if (error && error->message && *error->message) text += std::string(" (") + error->message + ")";
  if (error) g_error_free(error);
  return text;
}

browser::RgbaImage to_rgba(GdkPixbuf* pixbuf) {
  browser::RgbaImage out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const guchar* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    std::uint8_t* o = out.pixels.data() + static_cast<std::size_t>(y) * out.width * 4;
    for (std::uint32_t x = 0; x < out.width; ++x, in += channels, o += 4) {
      o[0] = in[0];
      o[1] = in[1];
      o[2] = in[2];
      o[3] = channels == 4 ? in[3] : 255;
    }
  }
  return out;
}

bool has_loader(const char* name) {
  GSList* formats = gdk_pixbuf_get_formats();
  bool found = false;
  for (GSList* f = formats; f && !found; f = f->next) {
    gchar* n = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
    found = n && std::strcmp(n, name) == 0;
    g_free(n);
  }
  g_slist_free(formats);
  return found;
}

// An extended WebP header with its animation flag set.
bool is_animated_webp(const unsigned char* head, std::size_t n) {
  return n >= 21 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0 &&
         std::memcmp(head + 12, "VP8X", 4) == 0 && (head[20] & 0x02) != 0;
}

// The first frame of an animated WebP, decoded straight at the planned size: libwebp scales as it
// decodes, so nothing larger than the copy is ever held beside the file.
std::variant<LoadedPicture, StoppedPicture, std::string> load_animated_webp(int fd, std::uint64_t max_file_bytes,
                                                                             const std::function<LoadPlan(PictureSize)>& plan) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string("the picture could not be read");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_file_bytes) return std::string("the picture is too large to show");
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while reading the picture");
  }
  if (read_at(fd, 0, bytes.data(), bytes.size()) != bytes.size()) return std::string("the picture could not be read");

  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return std::string("the picture could not be read");
  const std::uint32_t canvas_w = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t canvas_h = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (canvas_w == 0 || canvas_h == 0) return std::string("the picture has no size");
  const PictureSize declared{canvas_w, canvas_h};
  const LoadPlan p = plan(declared);
  if (p.what == LoadPlan::refuse) return p.error;
  if (p.what == LoadPlan::stop) return StoppedPicture{declared};
  if (p.width == 0 || p.height == 0) return std::string("the picture has no size");

  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return std::string("the picture could not be read");
  std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> release(&frame, WebPDemuxReleaseIterator);
  // The first frame lies on a clear canvas: its rectangle, scaled as the canvas is.
  const auto scaled = [](std::uint64_t v, std::uint32_t to, std::uint32_t from) {
    return static_cast<std::uint32_t>((v * to + from / 2) / from);
  };
  const std::uint32_t x0 = std::min(scaled(frame.x_offset, p.width, canvas_w), p.width - 1);
  const std::uint32_t y0 = std::min(scaled(frame.y_offset, p.height, canvas_h), p.height - 1);
  const std::uint32_t x1 = std::min(scaled(std::uint64_t(frame.x_offset) + frame.width, p.width, canvas_w), p.width);
  const std::uint32_t y1 = std::min(scaled(std::uint64_t(frame.y_offset) + frame.height, p.height, canvas_h), p.height);
  LoadedPicture out;
  out.animated = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) > 1;
  try {
    out.image.width = p.width;
    out.image.height = p.height;
    out.image.pixels.assign(static_cast<std::size_t>(p.width) * p.height * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while reading the picture");
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::string("the picture could not be read");
  config.options.use_scaling = 1;
  config.options.scaled_width = static_cast<int>(std::max(x1, x0 + 1) - x0);
  config.options.scaled_height = static_cast<int>(std::max(y1, y0 + 1) - y0);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  const std::size_t at = (static_cast<std::size_t>(y0) * p.width + x0) * 4;
  config.output.u.RGBA.rgba = out.image.pixels.data() + at;
  config.output.u.RGBA.stride = static_cast<int>(p.width * 4);
  config.output.u.RGBA.size = out.image.pixels.size() - at;
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::string("the picture could not be read");
  return out;
}

}  // namespace

std::optional<PictureKind> sniff_picture(int fd) {
  unsigned char head[21] = {};
  const std::size_t n = read_at(fd, 0, head, sizeof head);
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::jpeg;
  if (n >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) return PictureKind::gif;
  if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
    // A still one goes to the system's loader, a package of its own; an animated one is read here
    // (that loader decodes every frame of an animation at once, however many).
    static const bool webp_loader = has_loader("webp");
    if (webp_loader || is_animated_webp(head, n)) return PictureKind::webp;
    return std::nullopt;
  }
  if (n >= 2 && head[0] == 'B' && head[1] == 'M') return PictureKind::bmp;
  return std::nullopt;
}

bool is_progressive_jpeg(int fd) {
  std::uint64_t at = 2;
  for (int i = 0; i < kMaxJpegMarkers; ++i) {
    unsigned char m[4];
    if (read_at(fd, at, m, 2) != 2 || m[0] != 0xFF) return false;
    // Fill bytes may stand before a marker.
    if (m[1] == 0xFF) {
      ++at;
      continue;
    }
    const unsigned char marker = m[1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    if (marker == 0xDA || marker == 0xD9) return false;
    if (read_at(fd, at + 2, m + 2, 2) != 2) return false;
    at += 2 + ((std::uint32_t{m[2]} << 8) | m[3]);
  }
  return false;
}

std::variant<LoadedPicture, StoppedPicture, std::string> load_picture(int fd, PictureKind kind, std::uint64_t max_file_bytes,
                                                                       const std::function<LoadPlan(PictureSize)>& plan) {
  if (kind == PictureKind::webp) {
    unsigned char head[21] = {};
    if (is_animated_webp(head, read_at(fd, 0, head, sizeof head))) return load_animated_webp(fd, max_file_bytes, plan);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string("the picture could not be read");
  if (static_cast<std::uint64_t>(st.st_size) > max_file_bytes) return std::string("the picture is too large to show");

  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loader_name(kind), &error);
  if (!loader) return loader_error(error);
  Reading reading{&plan};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &reading);

  std::optional<std::string> failed;
  try {
    std::vector<unsigned char> chunk(kChunk);
    for (std::uint64_t at = 0; !reading.halted;) {
      const std::size_t got = read_at(fd, at, chunk.data(), chunk.size());
      if (got == 0) break;
      at += got;
      if (!gdk_pixbuf_loader_write(loader, chunk.data(), got, &error)) {
        // A decoder told to stop may say so as an error.
        if (!reading.halted) failed = loader_error(error);
        else g_clear_error(&error);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    failed = "out of memory while reading the picture";
  }
  const bool closed = gdk_pixbuf_loader_close(loader, failed || reading.halted ? nullptr : &error);
  if (!failed && !reading.halted && !closed) failed = loader_error(error);

  std::variant<LoadedPicture, StoppedPicture, std::string> result = std::string("the picture could not be read");
  if (failed) {
    result = *failed;
  } else if (reading.halted) {
    if (reading.halted->what == LoadPlan::refuse) result = reading.halted->error;
    else result = StoppedPicture{reading.size};
  } else if (GdkPixbuf* first = reading.sized ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
    // The loader sets an animation of a picture it had to reduce itself as one still frame;
    // such a picture is larger than its copy, which is all that is asked then.
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(first);
    if (upright && gdk_pixbuf_get_bits_per_sample(upright) == 8 && gdk_pixbuf_get_colorspace(upright) == GDK_COLORSPACE_RGB) {
      try {
        result = LoadedPicture{to_rgba(upright), animation && !gdk_pixbuf_animation_is_static_image(animation)};
      } catch (const std::bad_alloc&) {
        result = std::string("out of memory while reading the picture");
      }
    }
    if (upright) g_object_unref(upright);
  }
  g_object_unref(loader);
  return result;
}

}  // namespace qv::platform
