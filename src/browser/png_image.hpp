#pragma once
// PNG files to and from 8-bit RGBA pixels: the screen capture's encoder, the clipboard
// image's decoder, the row-by-row decoder that shrinks large pictures, and the shrinker the
// pictures' copies are made with.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::browser {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4 bytes, rows top to bottom
};

// What one decode may allocate at most, all of it together: the decoder's own memory and
// the pixels.
inline constexpr std::uint64_t kDecodeBudget = 512ull * 1024 * 1024;

// RGBA, 8 bits a sample, no interlace, filter type 0 on every row, the fastest deflate level
// and no ancillary chunk. Answers the file's bytes or the encoder's error text.
std::variant<std::vector<std::uint8_t>, std::string> encode_png_rgba(const std::uint8_t* rgba, std::uint32_t width,
                                                                     std::uint32_t height);

// Any PNG to 8-bit RGBA: palettes, grey below 8 bits and tRNS are expanded, grey goes to all
// three colours, a missing alpha is 255, 16-bit samples v become (v + 128) / 257. Ancillary
// chunks other than tRNS are skipped unread. Answers the decoder's error text for a file it
// cannot read or whose decoding would pass kDecodeBudget.
std::variant<RgbaImage, std::string> decode_png_rgba(const std::vector<std::uint8_t>& png);

// Decodes the PNG file open on `fd` (read with pread from its start) row by row, as
// decode_png_rgba expands them: `start` is told the size once the header is read (and may refuse
// it by answering false), then `row` gets each row, top to bottom, as width × 4 bytes that are
// valid only during the call, and may stop the decode by answering false (`stopped` is then
// answered). Only one row of the image is held at a time. Interlaced images, whose rows come over
// seven passes, are refused. Answers the decoder's error text, or nullopt once every row was
// handed over.
std::optional<std::string> stream_png_rows(int fd, const std::function<bool(std::uint32_t width, std::uint32_t height)>& start,
                                           const std::function<bool(const std::uint8_t* rgba)>& row,
                                           const std::string& stopped = "stopped");

// Shrinks an RGBA picture to `out_w` × `out_h` as its rows come, top to bottom: each pixel of the
// copy is the average of the pixels it covers, colours weighted by their opacity so that a
// transparent pixel's colour does not bleed into its neighbours. Holds one row of sums beside the
// copy. Throws std::bad_alloc when they cannot be had.
class RowShrinker {
 public:
  RowShrinker(std::uint32_t width, std::uint32_t height, std::uint32_t out_w, std::uint32_t out_h);
  // The next row, width × 4 bytes.
  void add(const std::uint8_t* rgba);
  // The copy's pixels, once every row was added.
  const std::vector<std::uint8_t>& finish();

 private:
  void flush();

  std::uint32_t width_, height_, out_w_, out_h_;
  std::vector<std::uint32_t> column_;      // the copy's column of each column
  std::vector<std::uint32_t> columns_in_;  // columns that fall in each of the copy's columns
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint8_t> out_;
  std::uint32_t row_ = 0, out_row_ = 0, rows_in_ = 0;
};

}  // namespace qv::browser
