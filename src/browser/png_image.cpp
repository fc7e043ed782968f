#include "browser/png_image.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include <cerrno>

#include <png.h>

namespace qv::browser {

namespace {

// libpng reports errors by long-jumping out of its calls. The functions that hold a jump
// point below keep only plain values in their frames; buffers are owned by their callers.
struct Codec {
  char error[256] = {};
  // Encoding.
  std::vector<std::uint8_t>* out = nullptr;
  bool out_of_memory = false;
  // Decoding, from `in`, or else from the file `fd` at `pos`.
  const std::vector<std::uint8_t>* in = nullptr;
  int fd = -1;
  std::size_t pos = 0;
  // One budget for the whole decode: what the decoder holds at a time (its structures, the
  // inflate state, row buffers) plus what is set aside for the pixels.
  std::uint64_t budget = 0;
  std::uint64_t in_use = 0;
  std::uint64_t set_aside = 0;
  bool over_budget = false;
  // Rows still to come once the layout is known; at 0 the image is whole, and whatever the
  // decoder would read after that (the rest of the data stream, however long it inflates)
  // is never read.
  bool counting_rows = false;
  std::uint64_t rows_left = 0;
  bool image_complete = false;
};

constexpr const char* kTooLarge = "the PNG image is too large to decode (it needs more than 512 MiB)";

// The decoder's allocations, counted against the budget; each block keeps its size in front.
constexpr std::size_t kBlockHeader = 16;  // keeps malloc's alignment

png_voidp budget_malloc(png_structp png, png_alloc_size_t size) {
  auto* c = static_cast<Codec*>(png_get_mem_ptr(png));
  if (size > c->budget || c->in_use + c->set_aside + size > c->budget) {
    c->over_budget = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  c->in_use += size;
  return block + kBlockHeader;
}

void budget_free(png_structp png, png_voidp p) {
  if (!p) return;
  auto* c = static_cast<Codec*>(png_get_mem_ptr(png));
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  png_alloc_size_t size;
  std::memcpy(&size, block, sizeof size);
  c->in_use -= size;
  std::free(block);
}

void on_error(png_structp png, png_const_charp message) {
  auto* c = static_cast<Codec*>(png_get_error_ptr(png));
  if (c && !c->error[0]) std::snprintf(c->error, sizeof c->error, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep data, std::size_t n) {
  auto* c = static_cast<Codec*>(png_get_io_ptr(png));
  try {
    c->out->insert(c->out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    c->out_of_memory = true;
  }
  if (c->out_of_memory) png_error(png, "out of memory while writing the PNG");
}

void flush_bytes(png_structp) {}

void read_bytes(png_structp png, png_bytep data, std::size_t n) {
  auto* c = static_cast<Codec*>(png_get_io_ptr(png));
  if (c->counting_rows && c->rows_left == 0) {
    c->image_complete = true;
    png_error(png, "the image is complete");
  }
  if (!c->in) {
    while (n > 0) {
      const ssize_t got = ::pread(c->fd, data, n, static_cast<off_t>(c->pos));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) png_error(png, "PNG data ends early");
      data += got;
      n -= static_cast<std::size_t>(got);
      c->pos += static_cast<std::size_t>(got);
    }
    return;
  }
  if (c->in->size() - c->pos < n) png_error(png, "PNG data ends early");
  std::memcpy(data, c->in->data() + c->pos, n);
  c->pos += n;
}

bool write_all(png_structp png, png_infop info, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, png_get_error_ptr(png), write_bytes, flush_bytes);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);  // zlib's fast single-pass deflate
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t row = 0; row < height; ++row) png_write_row(png, rgba + row * stride);
  png_write_end(png, nullptr);
  return true;
}

// Called for every decoded row after its data has been inflated and before it is copied out.
void count_row(png_structp png, png_row_infop, png_bytep) {
  auto* c = static_cast<Codec*>(png_get_io_ptr(png));
  if (c->rows_left > 0) --c->rows_left;
}

struct Layout {
  std::uint32_t width = 0, height = 0;
  std::size_t rowbytes = 0;
  bool sixteen = false;
  bool interlaced = false;
};

// Reads the header and sets up the expansion to RGBA (8 or 16 bits a sample).
bool read_layout(png_structp png, png_infop info, Layout& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Only what makes the pixels is read: every ancillary chunk but tRNS (text, compressed
  // text, ICC profiles, unknown chunks) is passed over without being inflated or kept.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  if (!(color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!(color & PNG_COLOR_MASK_ALPHA) && !trns) png_set_add_alpha(png, depth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_set_read_user_transform_fn(png, count_row);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.rowbytes = png_get_rowbytes(png, info);
  out.sixteen = png_get_bit_depth(png, info) == 16;
  out.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (png_get_channels(png, info) != 4 || out.rowbytes != static_cast<std::size_t>(out.width) * (out.sixteen ? 8 : 4))
    png_error(png, "unexpected PNG layout after expansion");
  return true;
}

// Big-endian 16-bit samples to 8 bits, rounded to the nearest.
void narrow(const std::uint8_t* wide, std::uint8_t* out, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) {
    unsigned v = (static_cast<unsigned>(wide[i * 2]) << 8) | wide[i * 2 + 1];
    out[i] = static_cast<std::uint8_t>((v + 128) / 257);
  }
}

// Rows one after another, each appended to `pixels` (whose capacity holds the image) as it is
// decoded: memory follows the data that really arrives, so a file that claims a large image
// and ends early costs only what it held. `row` is one decoded row.
bool read_rows_in_order(png_structp png, const Layout& l, std::vector<std::uint8_t>& pixels, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  const std::size_t out_row = static_cast<std::size_t>(l.width) * 4;
  for (std::uint32_t r = 0; r < l.height; ++r) {
    const std::size_t at = pixels.size();
    pixels.resize(at + out_row);  // within capacity: no allocation, nothing thrown
    if (l.sixteen) {
      png_read_row(png, row, nullptr);
      narrow(row, pixels.data() + at, out_row);
    } else {
      png_read_row(png, pixels.data() + at, nullptr);
    }
  }
  return true;  // what follows the last row is never inflated or read
}

// The next decoded row into `row`.
bool read_one_row(png_structp png, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

// Interlaced images fill their rows over seven passes, so they are decoded whole.
bool read_image(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// A decoder reading from `codec` within the decode budget, up to its image's layout; the
// structures go with it.
struct Reader {
  explicit Reader(Codec& c) : codec(c) {
    codec.budget = kDecodeBudget;
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &codec, on_error, on_warning, &codec, budget_malloc,
                                   budget_free);
    if (png) info = png_create_info_struct(png);
  }
  ~Reader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads up to the layout; the error text, or nullopt.
  std::optional<std::string> start() {
    if (!png || !info) return std::string("could not start the PNG decoder");
    png_set_read_fn(png, &codec, read_bytes);
    // Chunks as long as the budget are let through to be passed over; the budget bounds what
    // is held of them.
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(kDecodeBudget));
    if (!read_layout(png, info, layout)) return failure();
    return std::nullopt;
  }
  std::string failure() const { return std::string(codec.over_budget ? kTooLarge : codec.error); }

  Codec& codec;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Layout layout;
};

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> encode_png_rgba(const std::uint8_t* rgba, std::uint32_t width,
                                                                     std::uint32_t height) {
  Codec codec;
  std::vector<std::uint8_t> out;
  codec.out = &out;
  try {
    out.reserve(static_cast<std::size_t>(width) * height);
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while writing the PNG");
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &codec, on_error, on_warning);
  if (!png) return std::string("could not start the PNG encoder");
  png_infop info = png_create_info_struct(png);
  const bool ok = info && write_all(png, info, rgba, width, height);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) return std::string(codec.error[0] ? codec.error : "could not start the PNG encoder");
  return out;
}

std::variant<RgbaImage, std::string> decode_png_rgba(const std::vector<std::uint8_t>& bytes) {
  Codec codec;
  codec.in = &bytes;
  Reader reader(codec);
  if (auto error = reader.start()) return *error;
  png_structp png = reader.png;
  const Layout& layout = reader.layout;
  const auto failure = [&] { return reader.failure(); };
  if (!layout.interlaced) {
    codec.rows_left = layout.height;
  } else {
    for (int pass = 0; pass < 7; ++pass)
      if (PNG_PASS_COLS(layout.width, pass) > 0) codec.rows_left += PNG_PASS_ROWS(layout.height, pass);
  }
  codec.counting_rows = true;

  // Sizes in 64 bits. In order, the rows go straight into the output (16-bit ones through a
  // one-row buffer); interlaced, the whole image is decoded first (16-bit ones into a wider
  // buffer, narrowed into the output at the end). All of it counts against the budget.
  const std::uint64_t out_size = static_cast<std::uint64_t>(layout.width) * layout.height * 4;
  const std::uint64_t decoded_size = static_cast<std::uint64_t>(layout.rowbytes) * layout.height;
  std::uint64_t extra = 0;
  if (layout.interlaced) {
    extra = static_cast<std::uint64_t>(layout.height) * sizeof(png_bytep) + (layout.sixteen ? decoded_size : 0);
  } else if (layout.sixteen) {
    extra = layout.rowbytes;
  }
  if (out_size + extra + codec.in_use > codec.budget) return std::string(kTooLarge);
  codec.set_aside = out_size + extra;

  RgbaImage image;
  image.width = layout.width;
  image.height = layout.height;
  std::vector<std::uint8_t> wide;
  std::vector<png_bytep> rows;
  try {
    if (!layout.interlaced) {
      image.pixels.reserve(out_size);
      wide.resize(layout.sixteen ? layout.rowbytes : 0);
      if (!read_rows_in_order(png, layout, image.pixels, wide.data())) {
        if (!codec.image_complete) return failure();
        // The decoder was stopped right after the last row was put out: narrow that one here.
        const std::size_t out_row = static_cast<std::size_t>(layout.width) * 4;
        if (layout.sixteen) narrow(wide.data(), image.pixels.data() + image.pixels.size() - out_row, out_row);
      }
      return image;
    }
    image.pixels.resize(out_size);
    if (layout.sixteen) wide.resize(decoded_size);
    rows.resize(layout.height);
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while decoding the PNG");
  }
  std::uint8_t* base = layout.sixteen ? wide.data() : image.pixels.data();
  for (std::uint32_t r = 0; r < layout.height; ++r) rows[r] = base + static_cast<std::size_t>(r) * layout.rowbytes;
  if (!read_image(png, rows.data()) && !codec.image_complete) return failure();
  if (layout.sixteen) narrow(wide.data(), image.pixels.data(), image.pixels.size());
  return image;
}

std::optional<std::string> stream_png_rows(int fd, const std::function<bool(std::uint32_t, std::uint32_t)>& start,
                                           const std::function<bool(const std::uint8_t*)>& row, const std::string& stopped) {
  Codec codec;
  codec.fd = fd;
  Reader reader(codec);
  if (auto error = reader.start()) return *error;
  png_structp png = reader.png;
  const Layout& layout = reader.layout;
  const auto failure = [&] { return reader.failure(); };
  if (layout.interlaced) return std::string("the PNG image is interlaced");
  if (!start(layout.width, layout.height)) return std::string("refused");
  codec.rows_left = layout.height;
  codec.counting_rows = true;
  std::vector<std::uint8_t> decoded, narrowed;
  try {
    decoded.resize(layout.rowbytes);
    narrowed.resize(layout.sixteen ? static_cast<std::size_t>(layout.width) * 4 : 0);
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while decoding the PNG");
  }
  for (std::uint32_t r = 0; r < layout.height; ++r) {
    // The decoder is stopped right after the last row was put out: that row is whole.
    if (!read_one_row(png, decoded.data()) && !(codec.image_complete && r + 1 == layout.height)) return failure();
    if (layout.sixteen) narrow(decoded.data(), narrowed.data(), narrowed.size());
    if (!row(layout.sixteen ? narrowed.data() : decoded.data())) return stopped;
  }
  return std::nullopt;
}

RowShrinker::RowShrinker(std::uint32_t width, std::uint32_t height, std::uint32_t out_w, std::uint32_t out_h)
    : width_(width), height_(height), out_w_(out_w), out_h_(out_h), column_(width), columns_in_(out_w, 0),
      sums_(static_cast<std::size_t>(out_w) * 4, 0), out_(static_cast<std::size_t>(out_w) * out_h * 4, 0) {
  for (std::uint32_t x = 0; x < width; ++x) {
    column_[x] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * out_w / width);
    ++columns_in_[column_[x]];
  }
}

void RowShrinker::add(const std::uint8_t* rgba) {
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

const std::vector<std::uint8_t>& RowShrinker::finish() {
  flush();
  return out_;
}

void RowShrinker::flush() {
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

}  // namespace qv::browser
