#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/png_image.hpp"
#include "support/picture_files.hpp"
#include "lib/reduced_pictures.hpp"
#include "platform/picture_loader.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A `width` × `height` picture saved by the system's loader as `type`: the left half red, the
// right half blue.
Bytes saved(const char* type, int width, int height) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* px = gdk_pixbuf_get_pixels(p);
  const int stride = gdk_pixbuf_get_rowstride(p);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* o = px + y * stride + x * 3;
      const bool left = x < width / 2;
      o[0] = left ? 255 : 0;
      o[1] = 0;
      o[2] = left ? 0 : 255;
    }
  gchar* buf = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buf, &size, type, &error, nullptr)) << (error ? error->message : "");
  g_object_unref(p);
  Bytes out(buf, buf + size);
  g_free(buf);
  return out;
}

void le16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A GIF of `frames` frames of `width` × `height`, each one colour (black, then white, ...), 1/10 s
// each. Its LZW data holds every pixel as a code of its own, with a clear code after each two so
// that codes stay 3 bits wide.
Bytes gif(unsigned width, unsigned height, unsigned frames) {
  Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  le16(b, width);
  le16(b, height);
  b.insert(b.end(), {0x80, 0, 0});                  // a global table of two colours
  b.insert(b.end(), {0, 0, 0, 255, 255, 255});      // black, white
  if (frames > 1) {
    const char* loop = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    b.insert(b.end(), loop, loop + 19);
  }
  for (unsigned f = 0; f < frames; ++f) {
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});  // 1/10 s
    b.push_back(0x2C);
    le16(b, 0);
    le16(b, 0);
    le16(b, width);
    le16(b, height);
    b.push_back(0);
    b.push_back(2);  // the least code size
    Bytes data;
    std::uint32_t acc = 0;
    int bits = 0;
    const auto put = [&](unsigned code) {
      acc |= code << bits;
      bits += 3;
      while (bits >= 8) {
        data.push_back(static_cast<std::uint8_t>(acc));
        acc >>= 8;
        bits -= 8;
      }
    };
    const unsigned colour = f % 2;
    for (unsigned i = 0; i < width * height; ++i) {
      if (i % 2 == 0) put(4);
      put(colour);
    }
    put(5);
    if (bits > 0) data.push_back(static_cast<std::uint8_t>(acc));
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - at);
      b.push_back(static_cast<std::uint8_t>(n));
      b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    b.push_back(0);
  }
  b.push_back(0x3B);
  return b;
}

// An animated WebP of `frames` frames of `width` × `height`, lossless, 1/10 s each: the first
// red on its left half and blue on its right, the others green.
Bytes animated_webp(int width, int height, int frames) {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int f = 0; f < frames; ++f) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* o = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        const bool left = x < width / 2;
        o[0] = f == 0 && left ? 255 : 0;
        o[1] = f == 0 ? 0 : 255;
        o[2] = f == 0 && !left ? 255 : 0;
        o[3] = 255;
      }
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    EXPECT_TRUE(WebPPictureImportRGBA(&picture, rgba.data(), width * 4));
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, f * 100, &config));
    WebPPictureFree(&picture);
  }
  EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, frames * 100, nullptr));
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  WebPAnimEncoderDelete(encoder);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return out;
}

// Each test's files in a folder of their own.
struct Dir : test::PictureDir {
  Dir() : PictureDir("qv-loader-") {}
};
using Fd = test::ReadFd;
const auto decoded = test::decoded_png;

TEST(PictureLoader, OtherKindsOfPictureComeAsACopyWhenLargerThanTheFitOrAnimated) {
  Dir dir;
  struct Case {
    const char* name;
    Bytes file;
    bool copy;
    std::uint32_t width, height;  // of the copy
  };
  std::vector<Case> cases = {
      {"a JPEG larger than the fit", saved("jpeg", 2000, 1000), true, 64, 32},
      {"a BMP larger than the fit", saved("bmp", 300, 600), true, 32, 64},
      {"a JPEG within the fit", saved("jpeg", 60, 30), false, 0, 0},
      {"a still GIF within the fit", gif(40, 20, 1), false, 0, 0},
      {"an animated GIF within the fit, shown still", gif(40, 20, 3), true, 40, 20},
      {"an animated GIF larger than the fit", gif(200, 100, 2), true, 64, 32},
      // Read by libwebp, the first frame decoded at the copy's size.
      {"an animated WebP larger than the fit", animated_webp(300, 150, 3), true, 64, 32},
      {"an animated WebP within the fit, shown still", animated_webp(40, 20, 2), true, 40, 20},
  };
  // The WebP loader is a package of its own.
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* f = formats; f; f = f->next) {
    auto* format = static_cast<GdkPixbufFormat*>(f->data);
    gchar* name = gdk_pixbuf_format_get_name(format);
    if (std::strcmp(name, "webp") == 0 && gdk_pixbuf_format_is_writable(format))
      cases.push_back({"a WebP larger than the fit", saved("webp", 300, 150), true, 64, 32});
    g_free(name);
  }
  g_slist_free(formats);
  for (const auto& c : cases) {
    ReducedPictures pictures;
    Fd fd(dir.write("p", c.file));
    auto answer = pictures.answer(fd.fd, "/t/p?v=1-2&fit=64", "quorvale://localhost");
    ASSERT_EQ(answer.has_value(), c.copy) << c.name;
    if (!answer) continue;
    ASSERT_EQ(answer->status, 200) << c.name << ": " << answer->body;
    EXPECT_EQ(answer->content_type, "image/png") << c.name;
    const auto copy = decoded(answer->body);
    ASSERT_EQ(copy.width, c.width) << c.name;
    ASSERT_EQ(copy.height, c.height) << c.name;
    const std::uint8_t* first = copy.pixels.data();
    const std::uint8_t* last = first + copy.pixels.size() - 4;
    if (c.file[0] == 'G') {
      // The first frame: black.
      EXPECT_LT(first[0] + first[1] + first[2], 30) << c.name;
      EXPECT_LT(last[0] + last[1] + last[2], 30) << c.name;
    } else {
      EXPECT_GT(first[0], 200) << c.name;
      EXPECT_LT(first[2], 60) << c.name;
      EXPECT_GT(last[2], 200) << c.name;
      EXPECT_LT(last[0], 60) << c.name;
    }
  }
}

TEST(PictureLoader, ADamagedOrOverlargePictureIsRefusedWithAReasonAndNothingKept) {
  Dir dir;
  // A few bytes that declare a GIF of 65,535 × 65,535 pixels.
  Bytes huge_gif = gif(2, 2, 1);
  huge_gif[6] = huge_gif[7] = huge_gif[8] = huge_gif[9] = 0xFF;
  Bytes garbage{0xFF, 0xD8, 0xFF, 0xE0};
  for (int i = 0; i < 4000; ++i) garbage.push_back(static_cast<std::uint8_t>(i * 37));
  Bytes broken_gif = gif(200, 100, 1);
  for (std::size_t i = 40; i < broken_gif.size() - 1; ++i) broken_gif[i] = 0xFF;
  // An animated WebP whose header declares a canvas of 16,384 × 16,384 pixels, and one cut short.
  Bytes huge_webp = animated_webp(20, 10, 2);
  for (std::size_t at : {24u, 27u}) {
    huge_webp[at] = 0xFF;
    huge_webp[at + 1] = 0x3F;
    huge_webp[at + 2] = 0;
  }
  Bytes cut_webp = animated_webp(200, 100, 2);
  cut_webp.resize(cut_webp.size() / 2);
  struct Case {
    const char* name;
    Bytes file;
    int status;
  } cases[] = {
      {"a GIF declared past the bound", huge_gif, 413},
      {"a JPEG of garbage", garbage, 415},
      {"a GIF whose data is damaged", broken_gif, 415},
      {"a GIF of nothing but its signature", Bytes{'G', 'I', 'F', '8', '9', 'a'}, 415},
      {"an animated WebP declared past the bound", huge_webp, 413},
      {"an animated WebP cut short", cut_webp, 415},
  };
  for (const auto& c : cases) {
    ReducedPictures pictures;
    Fd fd(dir.write("p", c.file));
    auto answer = pictures.answer(fd.fd, "/t/p?fit=64", "quorvale://localhost");
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->content_type.rfind("text/plain", 0), 0u) << c.name;
    EXPECT_FALSE(answer->body.empty()) << c.name;
  }
}

TEST(PictureLoader, ASlowPictureFailsAloneWhileOthersAreAnsweredAtOnce) {
  Dir dir;
  // 64 megapixels whose LZW table is cleared every two pixels: many seconds of work for any
  // decoder, past the bound of one copy.
  const auto slow = dir.write("slow.gif", gif(8192, 8192, 1));
  const auto small_jpeg = dir.write("small.jpg", saved("jpeg", 64, 64));
  const auto ordinary_gif = dir.write("ordinary.gif", gif(200, 100, 3));
  const std::string origin = "quorvale://localhost";
  ReducedPictures pictures;
  std::optional<HttpResponse> slow_answers[2];
  std::vector<std::thread> askers;
  for (int i = 0; i < 2; ++i)
    askers.emplace_back([&, i] {
      Fd fd(slow);
      slow_answers[i] = pictures.answer(fd.fd, i == 0 ? "/t/slow.gif?fit=2048" : "/t/slow.gif?fit=1024", origin);
    });
  while (pictures.decoding() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  {
    // Sent as it is: it needs no copy, so it takes no turn.
    Fd fd(small_jpeg);
    EXPECT_FALSE(pictures.answer(fd.fd, "/t/small.jpg?fit=64", origin));
  }
  {
    Fd fd(ordinary_gif);
    auto answer = pictures.answer(fd.fd, "/t/ordinary.gif?fit=64", origin);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const auto copy = decoded(answer->body);
    EXPECT_EQ(copy.width, 64u);
    EXPECT_EQ(copy.height, 32u);
  }
  // Both slow ones are still at work (they end only at the bound of a copy's time), so the
  // others were not held behind them.
  EXPECT_EQ(pictures.decoding(), 2u);
  for (auto& t : askers) t.join();
  for (const auto& answer : slow_answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->body, "the picture took too long to read");
  }
}

TEST(PictureLoader, BoundsOfPicturesDecodedWholeAndOfJpegsDecodedAtAScale) {
  struct Case {
    std::uint32_t width, height;
    bool streamed, within;
  } cases[] = {
      {8192, 8192, false, true},   // at the bound of what is decoded whole
      {8192, 8193, false, false},  // a row past it
      {8193, 8193, true, true},    // a JPEG decoded at a scale is bounded by the PNG's bound
      {32768, 32768, true, true},
      {32768, 32769, true, false},
      {kMaxCopySide + 1, 1, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(within_loaded_bounds(c.width, c.height, c.streamed), c.within) << c.width << " x " << c.height << (c.streamed ? " streamed" : "");
}

TEST(PictureLoader, AProgressiveJpegIsKnownByItsFrameHeader) {
  Bytes jpeg = saved("jpeg", 16, 16);
  Dir dir;
  {
    Fd fd(dir.write("baseline.jpg", jpeg));
    EXPECT_EQ(platform::sniff_picture(fd.fd), platform::PictureKind::jpeg);
    const auto head = platform::read_picture_head(fd.fd, platform::PictureKind::jpeg, platform::Deadline::max());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size.width, 16u);
    EXPECT_FALSE(head->whole);
  }
  // The same header marked progressive and declaring 9000 × 9000 pixels is refused before decoding.
  std::size_t sof = 2;
  while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 9, jpeg.size());
  jpeg[sof + 1] = 0xC2;
  jpeg[sof + 5] = jpeg[sof + 7] = 9000 >> 8;
  jpeg[sof + 6] = jpeg[sof + 8] = 9000 & 0xFF;
  Fd fd(dir.write("progressive.jpg", jpeg));
  const auto head = platform::read_picture_head(fd.fd, platform::PictureKind::jpeg, platform::Deadline::max());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size.width, 9000u);
  EXPECT_TRUE(head->whole);
  ReducedPictures pictures;
  auto answer = pictures.answer(fd.fd, "/t/p?fit=64", "quorvale://localhost");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413) << answer->body;
}

TEST(PictureLoader, OnlyTheKindsReadHereAreSniffed) {
  Dir dir;
  struct Case {
    const char* name;
    Bytes head;
    bool known;
  } cases[] = {
      {"an SVG", Bytes{'<', 's', 'v', 'g', ' ', '/', '>'}, false},
      {"a TIFF", Bytes{'I', 'I', '*', 0, 8, 0, 0, 0}, false},
      {"an animated WebP", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x12}, true},
      {"a RIFF that is no WebP", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
      {"an empty file", Bytes{}, false},
  };
  for (const auto& c : cases) {
    Fd fd(dir.write("p", c.head));
    EXPECT_EQ(platform::sniff_picture(fd.fd).has_value(), c.known) << c.name;
  }
}

}  // namespace
}  // namespace qv
