/*
 * Recognises a picture by its first bytes, reads its size from the header, and decodes it to RGBA
 * pixels at a size the caller chooses. The plan callback sits in the middle of each decoding path:
 * it is given the declared size once the header is parsed, and its answer either sets the output
 * size or refuses the picture before pixels are produced. Animated WebP goes through libwebp, GIF
 * through giflib, and the rest through a GdkPixbuf loader fed in chunks. File contents are read by
 * absolute position, so the calls neither depend on the descriptor's offset nor move it.
 */
#include "platform/picture_loader.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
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
constexpr int kMaxJpegMarkers = 1024;
// A GIF's pixels decoded between two looks at the clock: its LZW table may be cleared every few
// pixels, at a cost of thousands of steps each.
constexpr int kGifPiece = 4096;
constexpr const char* kUnreadable = "the picture could not be read";
constexpr const char* kTooLong = "the picture took too long to read";

bool late(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

// Repeats pread until n bytes are in, and returns fewer only at the end of the file or on an
// error. The two cases look alike to callers, which compare the count with what they need.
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

// Shared between load_picture and the size-prepared handler, which gets it as a raw pointer. It
// lives on load_picture's stack and borrows the caller's plan, so the loader must not emit signals
// after that call returns.
struct Reading {
  const std::function<LoadPlan(PictureSize)>* plan;
  bool sized = false;
  PictureSize size;
  std::optional<LoadPlan> halted;  // a refusal
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* r = static_cast<Reading*>(data);
  // The plan is asked once at most; a repeated signal must not change a decision already taken.
  if (r->sized) return;
  r->sized = true;
  if (width <= 0 || height <= 0) {
    r->halted = LoadPlan{LoadPlan::refuse, 0, 0, "the picture has no size"};
  } else {
    r->size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    LoadPlan p = (*r->plan)(r->size);
    if (p.what == LoadPlan::decode && p.width > 0 && p.height > 0) {
      // The decoder scales to this size, so the pixbuf fetched later already has the planned
      // dimensions, before any turning for orientation.
      gdk_pixbuf_loader_set_size(loader, static_cast<int>(p.width), static_cast<int>(p.height));
      return;
    }
    // A plan to decode into zero width or height is turned into a refusal, so that load_picture
    // finds an error text in halted.
    if (p.what == LoadPlan::decode) p = LoadPlan{LoadPlan::refuse, 0, 0, "the picture has no size"};
    r->halted = std::move(p);
  }
  // A size of nothing tells the decoder to allocate nothing more: it is closed next.
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Takes over the GError and frees it, so callers must not use it again. A null error gives just
// the general text.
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
    // Each row starts from the stride, not from where the last one ended, because rows may be
    // padded: three RGB pixels fill 9 bytes, while the stride may be 12. The output has no
    // padding.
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

// The list from GdkPixbuf is the caller's to free but the formats in it are not, so only the list
// and the copied names are released.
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
std::variant<LoadedPicture, std::string> load_animated_webp(int fd, std::uint64_t max_file_bytes,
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
  // A file that shrank since fstat gives a short count and is rejected here, so the demuxer does
  // not see bytes that were never filled.
  if (read_at(fd, 0, bytes.data(), bytes.size()) != bytes.size()) return std::string("the picture could not be read");

  const WebPData data{bytes.data(), bytes.size()};
  // The demuxer points into bytes instead of copying it. The vector is declared earlier and so is
  // destroyed later, which keeps those pointers valid for as long as the demuxer lives.
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return std::string("the picture could not be read");
  const std::uint32_t canvas_w = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t canvas_h = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (canvas_w == 0 || canvas_h == 0) return std::string("the picture has no size");
  const PictureSize declared{canvas_w, canvas_h};
  const LoadPlan p = plan(declared);
  if (p.what == LoadPlan::refuse) return p.error;
  if (p.width == 0 || p.height == 0) return std::string("the picture has no size");

  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return std::string("the picture could not be read");
  // Declared after demux so that it runs first: the iterator has to be released before its demuxer
  // is deleted.
  std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> release(&frame, WebPDemuxReleaseIterator);
  // The first frame lies on a clear canvas: its rectangle, scaled as the canvas is.
  const auto scaled = [](std::uint64_t v, std::uint32_t to, std::uint32_t from) {
    // Scales with rounding to nearest, in 64 bits so that the product does not overflow. For a
    // canvas 400 wide planned at 100, a frame at offset 30 with width 50 gets x0 = (3000 + 200) /
    // 400 = 8 and x1 = (8000 + 200) / 400 = 20, so it is 12 pixels wide.
    return static_cast<std::uint32_t>((v * to + from / 2) / from);
  };
  // Rounding can push a start to the very edge: offset 399 of 400 planned at 100 gives 100, which
  // is held at 99 so that one column remains inside the output.
  const std::uint32_t x0 = std::min(scaled(frame.x_offset, p.width, canvas_w), p.width - 1);
  const std::uint32_t y0 = std::min(scaled(frame.y_offset, p.height, canvas_h), p.height - 1);
  const std::uint32_t x1 = std::min(scaled(std::uint64_t(frame.x_offset) + frame.width, p.width, canvas_w), p.width);
  const std::uint32_t y1 = std::min(scaled(std::uint64_t(frame.y_offset) + frame.height, p.height, canvas_h), p.height);
  LoadedPicture out;
  try {
    out.width = p.width;
    out.height = p.height;
    // All zero is fully transparent, which is what stays visible around a frame smaller than the
    // canvas.
    out.pixels.assign(static_cast<std::size_t>(p.width) * p.height * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while reading the picture");
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::string("the picture could not be read");
  config.options.use_scaling = 1;
  // A thin frame may round to nothing: offset 100 and width 1 of 400, planned at 100, give 25 for
  // both ends. At least one pixel is kept, since libwebp would not take a zero as the exact size.
  config.options.scaled_width = static_cast<int>(std::max(x1, x0 + 1) - x0);
  config.options.scaled_height = static_cast<int>(std::max(y1, y0 + 1) - y0);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  // The frame is decoded straight into its place in the output: with a planned width of 100, x0 =
  // 8 and y0 = 2 start at byte (200 + 8) * 4 = 832. The stride stays that of the full output row,
  // and the size is what remains after the start, so libwebp can check its writes against the end.
  const std::size_t at = (static_cast<std::size_t>(y0) * p.width + x0) * 4;
  config.output.u.RGBA.rgba = out.pixels.data() + at;
  config.output.u.RGBA.stride = static_cast<int>(p.width * 4);
  config.output.u.RGBA.size = out.pixels.size() - at;
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::string("the picture could not be read");
  return out;
}


// A GIF read through giflib from the file, in pieces of kChunk.
struct GifSource {
  // Borrowed: it is not closed along with the GIF.
  int fd;
  // File position of the next refill; pos and len delimit the bytes of the buffer not handed out
  // yet.
  std::uint64_t at = 0;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kChunk);
  std::size_t pos = 0, len = 0;
};

// The read callback of giflib, which asks for a few bytes at a time; the buffer spares a system
// call for each. At the end of the file it returns fewer than n, and giflib takes that as a read
// error.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  int total = 0;
  while (total < n) {
    if (s->pos == s->len) {
      s->len = read_at(s->fd, s->at, s->buffer.data(), s->buffer.size());
      s->at += s->len;
      s->pos = 0;
      if (s->len == 0) break;
    }
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n - total), s->len - s->pos);
    std::memcpy(out + total, s->buffer.data() + s->pos, k);
    s->pos += k;
    total += static_cast<int>(k);
  }
  return total;
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using Gif = std::unique_ptr<GifFileType, GifClose>;

// The result keeps a pointer to source, so the source must outlive it and must not move. Callers
// declare the source first for that reason.
Gif open_gif(GifSource& source) {
  int error = 0;
  Gif gif(DGifOpen(&source, gif_read, &error));
  if (gif && (gif->SWidth <= 0 || gif->SHeight <= 0)) gif.reset();
  return gif;
}

// What a walk through the GIF's records came to. For skip_gif_image, image means that the data was
// passed over whole.
enum class GifStep { image, end, damaged, late };

// Reads on to the next image's descriptor, noting a graphic control block's transparent colour on
// the way.
GifStep next_gif_image(GifFileType* gif, int* transparent, Deadline deadline) {
  for (;;) {
    if (late(deadline)) return GifStep::late;
    GifRecordType type;
    // Records can only be read in file order: after an image's descriptor, its data must be
    // decoded or skipped before this function is called again.
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return GifStep::damaged;
    if (type == TERMINATE_RECORD_TYPE) return GifStep::end;
    if (type == IMAGE_DESC_RECORD_TYPE)
      return DGifGetImageDesc(gif) == GIF_ERROR || gif->Image.Width <= 0 || gif->Image.Height <= 0 ? GifStep::damaged
                                                                                                   : GifStep::image;
    if (type != EXTENSION_RECORD_TYPE) return GifStep::damaged;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return GifStep::damaged;
    GraphicsControlBlock control;
    // In giflib's extension blocks the first byte is the length and the data follows it. The
    // caller's value stays as it was if no control block comes before the image; gif_head passes
    // null, since it needs no colour.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && transparent && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
      *transparent = control.TransparentColor;
    // An extension is a chain of blocks ended by a null one, and it must be read to its end to
    // reach the next record. The clock is looked at once every 4096 blocks, as a long chain would
    // otherwise run past the deadline.
    for (unsigned n = 1; block; ++n) {
      if (n % kGifPiece == 0 && late(deadline)) return GifStep::late;
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return GifStep::damaged;
    }
  }
}

// Passes over the compressed data of the image whose descriptor was read last, undecoded.
GifStep skip_gif_image(GifFileType* gif, Deadline deadline) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return GifStep::damaged;
  for (unsigned n = 1; block; ++n) {
    if (n % kGifPiece == 0 && late(deadline)) return GifStep::late;
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return GifStep::damaged;
  }
  return GifStep::image;
}

// Walks past the first image without decoding it, to learn whether a second descriptor follows;
// that is what makes the GIF animated. Running out of time gives no head at all, since the answer
// would be unknown.
std::optional<PictureHead> gif_head(int fd, Deadline deadline) {
  GifSource source{fd};
  Gif gif = open_gif(source);
  if (!gif || next_gif_image(gif.get(), nullptr, deadline) != GifStep::image) return std::nullopt;
  PictureHead head;
  head.size = {static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight)};
  // An interlaced frame is marked because load_gif has to hold it whole before it can shrink it.
  head.whole = gif->Image.Interlace;
  if (skip_gif_image(gif.get(), deadline) != GifStep::image) return std::nullopt;
  // Whatever follows the first image, damaged or cut short, is never shown.
  const GifStep next = next_gif_image(gif.get(), nullptr, deadline);
  if (next == GifStep::late) return std::nullopt;
  head.animated = next == GifStep::image;
  return head;
}

// The first frame of a GIF on a clear canvas of the screen's size, shrunk to the planned size as
// its rows come. An interlaced frame, whose rows come over four passes, is held whole first, a
// byte a pixel.
std::variant<LoadedPicture, std::string> load_gif(int fd, const std::function<LoadPlan(PictureSize)>& plan, Deadline deadline) {
  GifSource source{fd};
  Gif gif = open_gif(source);
  if (!gif) return std::string(kUnreadable);
  int transparent = NO_TRANSPARENT_COLOR;
  const GifStep step = next_gif_image(gif.get(), &transparent, deadline);
  if (step == GifStep::late) return std::string(kTooLong);
  if (step != GifStep::image) return std::string(kUnreadable);
  const auto screen_w = static_cast<std::uint32_t>(gif->SWidth);
  const auto screen_h = static_cast<std::uint32_t>(gif->SHeight);
  const LoadPlan p = plan({screen_w, screen_h});
  if (p.what == LoadPlan::refuse) return p.error;
  if (p.width == 0 || p.height == 0) return std::string("the picture has no size");
  // An image's own colour table takes precedence over the one shared by the whole file.
  const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (!colours || !colours->Colors) return std::string(kUnreadable);
  const GifImageDesc frame = gif->Image;
  const auto frame_w = static_cast<std::uint32_t>(frame.Width);
  const auto frame_h = static_cast<std::uint32_t>(frame.Height);
  const auto left = static_cast<std::uint32_t>(frame.Left), top = static_cast<std::uint32_t>(frame.Top);

  // Reads `n` pixels of the frame into `out`, looking at the clock between pieces.
  const auto read_pixels = [&](GifPixelType* out, std::uint32_t n) -> std::optional<std::string> {
    for (std::uint32_t done = 0; done < n;) {
      if (late(deadline)) return std::string(kTooLong);
      const std::uint32_t k = std::min<std::uint32_t>(kGifPiece, n - done);
      if (DGifGetLine(gif.get(), out + done, static_cast<int>(k)) == GIF_ERROR) return std::string(kUnreadable);
      done += k;
    }
    return std::nullopt;
  };
  // The part of the frame that lies on the screen.
  const std::uint32_t shown_w = left < screen_w ? std::min(frame_w, screen_w - left) : 0;
  const std::uint32_t shown_h = top < screen_h ? std::min(frame_h, screen_h - top) : 0;
  try {
    std::vector<GifPixelType> line(frame_w);
    std::vector<GifPixelType> held;
    if (frame.Interlace) {
      held.resize(static_cast<std::size_t>(shown_w) * shown_h);
      // First row and row distance of the four passes. A frame 10 rows high arrives as 0, 8, then
      // 4, then 2, 6, then 1, 3, 5, 7, 9.
      static constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t y = kStart[pass]; y < frame_h; y += kStep[pass]) {
          // Rows outside the screen are decoded too, because the compressed data is one sequence
          // and rows of later passes come after them. Only the visible part is kept.
          if (auto error = read_pixels(line.data(), frame_w)) return *error;
          if (y < shown_h) std::copy_n(line.begin(), shown_w, held.begin() + static_cast<std::ptrdiff_t>(y) * shown_w);
        }
    }
    browser::RowShrinker shrinker(screen_w, screen_h, p.width, p.height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(screen_w) * 4);
    // The shrinker is given one row for each screen row, from top to bottom, including the clear
    // ones above and below the frame.
    for (std::uint32_t y = 0; y < screen_h; ++y) {
      std::fill(row.begin(), row.end(), 0);
      if (y >= top && y - top < shown_h) {
        const GifPixelType* indices = nullptr;
        if (frame.Interlace) {
          indices = held.data() + static_cast<std::size_t>(y - top) * shown_w;
        } else {
          // Reads the full frame width even where part of it is cut off, or the next row would
          // start in the middle of this one. Rows below the screen are not read at all.
          if (auto error = read_pixels(line.data(), frame_w)) return *error;
          indices = line.data();
        }
        for (std::uint32_t x = 0; x < shown_w; ++x) {
          const int i = indices[x];
          // The pixel stays clear if it has the transparent index, or an index past the end of the
          // colour table, which would otherwise be read out of bounds.
          if (i == transparent || i >= colours->ColorCount) continue;
          std::uint8_t* o = row.data() + static_cast<std::size_t>(left + x) * 4;
          o[0] = colours->Colors[i].Red;
          o[1] = colours->Colors[i].Green;
          o[2] = colours->Colors[i].Blue;
          o[3] = 255;
        }
      }
      shrinker.add(row.data());
    }
    LoadedPicture out;
    out.width = p.width;
    out.height = p.height;
    out.pixels = shrinker.finish();
    return out;
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while reading the picture");
  }
}

// A JPEG's frame header: its size, and whether it is progressive (its decoder then holds every
// coefficient of the whole picture, so it costs as much as a picture decoded whole).
std::optional<PictureHead> jpeg_head(int fd) {
  // Starts behind the two-byte marker that opens the file.
  std::uint64_t at = 2;
  for (int i = 0; i < kMaxJpegMarkers; ++i) {
    unsigned char m[9];
    if (read_at(fd, at, m, 2) != 2 || m[0] != 0xFF) return std::nullopt;
    // Fill bytes may stand before a marker.
    if (m[1] == 0xFF) {
      ++at;
      continue;
    }
    const unsigned char marker = m[1];
    // These markers stand alone, with no length field after them, so only their own two bytes are
    // skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    // Scan data or the end of the picture has been reached without a frame header, so no size can
    // be found any more.
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    if (read_at(fd, at + 2, m + 2, 2) != 2) return std::nullopt;
    // The frame headers lie in this range; the three values left out share it but mark other kinds
    // of segment, whose bytes are not a size.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // Length, precision, height, width.
      if (read_at(fd, at + 4, m + 4, 5) != 5) return std::nullopt;
      PictureHead head;
      // Numbers are stored high byte first: 0x07 and 0x80 give 7 * 256 + 128 = 1920.
      head.size = {(std::uint32_t{m[7]} << 8) | m[8], (std::uint32_t{m[5]} << 8) | m[6]};
      if (head.size.width == 0 || head.size.height == 0) return std::nullopt;
      head.whole = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      return head;
    }
    // The length counts its own two bytes but not the marker's. A segment at 2 with length 16 puts
    // the next marker at 2 + 2 + 16 = 20.
    at += 2 + ((std::uint32_t{m[2]} << 8) | m[3]);
  }
  return std::nullopt;
}

std::optional<PictureHead> bmp_head(int fd) {
  unsigned char h[26];
  if (read_at(fd, 0, h, sizeof h) != sizeof h) return std::nullopt;
  // Reads n bytes with the lowest first, starting from the highest: 0x80, 0x07 gives 7, then 7 *
  // 256 + 128 = 1920.
  const auto le = [&](int at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | h[at + i];
    return v;
  };
  PictureHead head;
  // The header's own length tells its form: the 12-byte one holds width and height as 16-bit
  // numbers, the longer ones as signed 32-bit numbers. INT32_MIN is turned away below because it
  // cannot be negated.
  if (le(14, 4) == 12) {
    head.size = {le(18, 2), le(20, 2)};
  } else {
    const auto width = static_cast<std::int32_t>(le(18, 4)), height = static_cast<std::int32_t>(le(22, 4));
    // A negative height is a picture stored top row first.
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    head.size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
  }
  if (head.size.width == 0 || head.size.height == 0) return std::nullopt;
  return head;
}

std::optional<PictureHead> webp_head(int fd) {
  unsigned char h[64];
  // The count really read is passed on, so a file shorter than the buffer is judged by its own
  // bytes alone.
  const std::size_t n = read_at(fd, 0, h, sizeof h);
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(h, n, &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0) return std::nullopt;
  PictureHead head;
  head.size = {static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
  head.animated = features.has_animation != 0;
  return head;
}
}  // namespace

std::optional<PictureKind> sniff_picture(int fd) {
  // Just long enough for the flag byte at index 20 that is_animated_webp looks at. Each test
  // checks n first, so a short file matches nothing by its zero filling.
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

std::optional<PictureHead> read_picture_head(int fd, PictureKind kind, Deadline deadline) {
  switch (kind) {
    case PictureKind::jpeg: return jpeg_head(fd);
    case PictureKind::gif: return gif_head(fd, deadline);
    case PictureKind::webp: return webp_head(fd);
    case PictureKind::bmp: return bmp_head(fd);
  }
  return std::nullopt;
}

// The kind is taken as given, normally from sniff_picture. The plan is called during this call and
// may not be called at all if the file fails earlier; the descriptor stays open and remains the
// caller's.
std::variant<LoadedPicture, std::string> load_picture(int fd, PictureKind kind, std::uint64_t max_file_bytes,
                                                      const std::function<LoadPlan(PictureSize)>& plan, Deadline deadline) {
  if (kind == PictureKind::webp) {
    unsigned char head[21] = {};
    if (is_animated_webp(head, read_at(fd, 0, head, sizeof head))) return load_animated_webp(fd, max_file_bytes, plan);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string(kUnreadable);
  if (static_cast<std::uint64_t>(st.st_size) > max_file_bytes) return std::string("the picture is too large to show");
  if (kind == PictureKind::gif) return load_gif(fd, plan, deadline);

  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loader_name(kind), &error);
  if (!loader) return loader_error(error);
  Reading reading{&plan};
  // Connected before the first write, because the signal is emitted from inside
  // gdk_pixbuf_loader_write as soon as the header has been parsed.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &reading);

  std::optional<std::string> failed;
  try {
    std::vector<unsigned char> chunk(kChunk);
    for (std::uint64_t at = 0; !reading.halted;) {
      // The clock is looked at between chunks only, so a single write of up to 64 KiB can run past
      // the deadline before it is noticed.
      if (late(deadline)) {
        failed = kTooLong;
        break;
      }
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
  // The loader has to be closed before it is released, on failure as well. Its error is asked for
  // only when no other outcome is settled, as the first reason is the one reported.
  const bool closed = gdk_pixbuf_loader_close(loader, failed || reading.halted ? nullptr : &error);
  if (!failed && !reading.halted && !closed) failed = loader_error(error);

  std::variant<LoadedPicture, std::string> result = std::string(kUnreadable);
  if (failed) {
    result = *failed;
  } else if (reading.halted) {
    // A pixbuf is used only if the plan has seen its size. It belongs to the loader, so no
    // reference is dropped for it here.
    result = reading.halted->error;
  } else if (GdkPixbuf* first = reading.sized ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
    // Returns a reference of its own, released below. Turning by a quarter swaps width and height,
    // so the result can be 60 by 80 for a plan of 80 by 60; to_rgba therefore takes its size from
    // the pixbuf, not from the plan.
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(first);
    // to_rgba expects 8-bit RGB samples. Anything else, or a null pixbuf, leaves the unreadable
    // text set above as the result.
    if (upright && gdk_pixbuf_get_bits_per_sample(upright) == 8 && gdk_pixbuf_get_colorspace(upright) == GDK_COLORSPACE_RGB) {
      try {
        result = to_rgba(upright);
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
