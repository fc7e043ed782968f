// Screen capture and the clipboard image through the dispatcher, over a host with one window
// and a fake screen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>

#include <zlib.h>

#include "browser/png_image.hpp"
#include "commands/system.hpp"
#include "lib/app_handle.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"

namespace qv {
namespace {

// "main" lies at (100, 50) with an 800 × 600 client area; "away" is on a display that cannot
// say where it is; any other window is gone.
class CaptureHost final : public AppHandle, public HostServices {
 public:
  CaptureHost() : AppHandle(Paths::from_environment()), dispatcher_(*this, registry_) { register_all_commands(registry_); }
  void emit(const std::string&, const std::string&) override {}
  HostServices& host() override { return *this; }
  Result<Unit> clipboard_write_text(const std::string&) override { return Unit{}; }
  Result<std::optional<std::string>> clipboard_read_text() override { return std::optional<std::string>(); }
  Result<Unit> clipboard_write_image(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) override {
    image = browser::RgbaImage{w, h, rgba};
    return Unit{};
  }
  Result<bool> is_window_foreground(const std::string&) override { return true; }
  bool run_on_main(std::function<void()> fn) override {
    fn();
    return true;
  }
  std::optional<Result<ViewGeometry>> window_client_area(const std::string& window) override {
    if (window == "away") return Result<ViewGeometry>(std::string("no X server here"));
    if (window != "main") return std::nullopt;
    return Result<ViewGeometry>(ViewGeometry{100, 50, 800, 600});
  }

  Answer call(const std::string& cmd, json args, std::string window = "main") {
    struct Wait final : Responder {
      std::promise<Answer> p;
      void respond(Answer a) override { p.set_value(std::move(a)); }
    };
    auto w = std::make_shared<Wait>();
    auto f = w->p.get_future();
    EXPECT_TRUE(dispatcher_.invoke_handler(Request{cmd, std::move(args), std::move(window), w}));
    return f.get();
  }

  std::optional<browser::RgbaImage> image;

 private:
  CommandRegistry registry_;
  Dispatcher dispatcher_;
};

// A screen whose pixel at (x, y) is (x, y, x + y, 0), recording what it was asked for.
struct FakeScreen final : ScreenGrab {
  static inline std::atomic<int> grabs{0};
  static inline std::int64_t last_x = 0, last_y = 0;
  std::string grab(std::int64_t x, std::int64_t y, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& rgba) override {
    ++grabs;
    last_x = x;
    last_y = y;
    for (std::uint32_t r = 0; r < h; ++r)
      for (std::uint32_t c = 0; c < w; ++c) {
        std::uint8_t* p = &rgba[(r * w + c) * 4];
        p[0] = static_cast<std::uint8_t>(x + c);
        p[1] = static_cast<std::uint8_t>(y + r);
        p[2] = static_cast<std::uint8_t>(x + c + y + r);
        p[3] = 255;
      }
    return "";
  }
};

struct ScreenScope {
  ScreenScope() {
    FakeScreen::grabs = 0;
    set_screen_grab_factory([] { return std::make_unique<FakeScreen>(); });
  }
  ~ScreenScope() { set_screen_grab_factory(nullptr); }
};

json region(json x, json y, json w, json h) { return {{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

TEST(ScreenCapture, ChecksInOrderAndRefusesRegionsBeyondTheWindow) {
  CaptureHost app;
  ScreenScope screen;
  struct Case {
    json args;
    const char* window;
    const char* error;
  } cases[] = {
      {region(0, 0, 12.0, 1), "main", "invalid args `w` for command `capture_screen_region`: invalid type: floating point `12.0`, expected u32"},
      {region(0, 0, -1, 1), "main", "invalid args `w` for command `capture_screen_region`: invalid value: integer `-1`, expected u32"},
      // A window that is gone is reported before a bad size.
      {region(0, 0, 0, 1), "quorvale-gone", "main window not found"},
      {region(0, 0, 10, 10), "away", "no X server here"},
      {region(0, 0, 0, 1), "main", "capture region has non-positive size"},
      {region(0, 0, 1, 0), "main", "capture region has non-positive size"},
      {region(0, 0, 2147483648LL, 1), "main", "capture region has non-positive size"},
      {region(0, 0, 1, 4294967295LL), "main", "capture region has non-positive size"},
      {region(0, 0, 801, 1), "main", "capture region is larger than the window"},
      {region(0, 0, 2147483647, 2147483647), "main", "capture region is larger than the window"},
  };
  for (const auto& c : cases) {
    Answer a = app.call("capture_screen_region", c.args, c.window);
    EXPECT_TRUE(a.is_error()) << c.args.dump();
    EXPECT_EQ(a.body, c.error) << c.args.dump();
  }
  EXPECT_EQ(FakeScreen::grabs, 0);
}

// The chunks of a PNG file: type and data.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunks_of(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  EXPECT_TRUE(png.size() >= 8 && std::memcmp(png.data(), sig, 8) == 0);
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::size_t len = (std::size_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    out.emplace_back(std::string(png.begin() + at + 4, png.begin() + at + 8),
                     std::vector<std::uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + len));
    at += 12 + len;
  }
  return out;
}

TEST(ScreenCapture, AnswersAnOpaqueRgbaPngOfTheRegionRelativeToTheCallingWindow) {
  CaptureHost app;
  ScreenScope screen;
  // Negative offsets reach left of and above the client area.
  Answer a = app.call("capture_screen_region", region(-10, 5, 7, 3));
  ASSERT_EQ(a.kind, Answer::Kind::Bytes) << a.body;
  EXPECT_EQ(FakeScreen::last_x, 90);
  EXPECT_EQ(FakeScreen::last_y, 55);

  auto chunks = chunks_of(a.bytes);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].first, "IHDR");
  EXPECT_EQ(chunks[1].first, "IDAT");
  EXPECT_EQ(chunks[2].first, "IEND");
  const auto& ihdr = chunks[0].second;
  EXPECT_EQ(std::vector<std::uint8_t>(ihdr.begin(), ihdr.begin() + 8), (std::vector<std::uint8_t>{0, 0, 0, 7, 0, 0, 0, 3}));
  EXPECT_EQ(std::vector<std::uint8_t>(ihdr.begin() + 8, ihdr.end()), (std::vector<std::uint8_t>{8, 6, 0, 0, 0}));
  // Every row unfiltered: a filter byte 0, then the pixels as they were.
  std::vector<std::uint8_t> raw(3 * (1 + 7 * 4));
  uLongf size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &size, chunks[1].second.data(), chunks[1].second.size()), Z_OK);
  ASSERT_EQ(size, raw.size());
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(raw[r * 29], 0) << "row " << r;
    for (int c = 0; c < 7; ++c) {
      const std::uint8_t* p = &raw[r * 29 + 1 + c * 4];
      EXPECT_EQ(p[0], static_cast<std::uint8_t>(90 + c));
      EXPECT_EQ(p[1], 55 + r);
      EXPECT_EQ(p[3], 255);
    }
  }
}

// A PNG written by hand, so that any colour type, depth and chunk can be had.
std::vector<std::uint8_t> make_png(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
                                   const std::vector<std::uint8_t>& rows_with_filters,
                                   std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extra = {}) {
  std::vector<std::uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
  };
  auto chunk = [&](const std::string& type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colour, 0, 0, 0});
  chunk("IHDR", ihdr);
  for (auto& [type, data] : extra) chunk(type, data);
  std::vector<std::uint8_t> z(compressBound(rows_with_filters.size()));
  uLongf zsize = z.size();
  compress(z.data(), &zsize, rows_with_filters.data(), rows_with_filters.size());
  z.resize(zsize);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

TEST(ClipboardImage, AnyPngBecomesEightBitRgba) {
  CaptureHost app;
  using Px = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> png;
    std::uint32_t w, h;
    Px rgba;
  } cases[] = {
      {"16-bit grey", make_png(3, 1, 16, 0, {0, 0x00, 0x00, 0xff, 0xff, 0x80, 0x7f}), 3, 1,
       {0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255}},
      {"2-bit grey", make_png(4, 1, 2, 0, {0, 0b00011011}), 4, 1,
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"1-bit palette with transparency", make_png(2, 1, 1, 3, {0, 0b01000000}, {{"PLTE", {255, 0, 0, 0, 0, 255}}, {"tRNS", {0}}}),
       2, 1, {255, 0, 0, 0, 0, 0, 255, 255}},
      {"16-bit RGBA", make_png(1, 1, 16, 6, {0, 0x01, 0x01, 0x00, 0x80, 0xff, 0x7f, 0x00, 0x00}), 1, 1, {1, 0, 255, 0}},
      {"8-bit RGB, rows filtered (Sub)", make_png(2, 1, 8, 2, {1, 10, 20, 30, 5, 5, 5}), 2, 1, {10, 20, 30, 255, 15, 25, 35, 255}},
  };
  for (const auto& c : cases) {
    app.image.reset();
    std::vector<int> bytes(c.png.begin(), c.png.end());
    Answer a = app.call("copy_image_to_clipboard", {{"png", bytes}});
    ASSERT_EQ(a.body, "null") << c.what;
    ASSERT_TRUE(app.image) << c.what;
    EXPECT_EQ(app.image->width, c.w) << c.what;
    EXPECT_EQ(app.image->height, c.h) << c.what;
    EXPECT_EQ(app.image->pixels, c.rgba) << c.what;
  }
}

TEST(ClipboardImage, RefusesWhatItCannotDecodeAndLeavesTheClipboardAlone) {
  CaptureHost app;
  auto good = make_png(1, 1, 8, 0, {0, 7});
  auto error_of = [&](json png) {
    app.image.reset();
    Answer a = app.call("copy_image_to_clipboard", {{"png", png}});
    EXPECT_FALSE(app.image.has_value());
    return a.is_error() ? a.body : std::string("no error");
  };
  EXPECT_EQ(error_of(json::array({256})),
            "invalid args `png` for command `copy_image_to_clipboard`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(error_of(json::array({-1})),
            "invalid args `png` for command `copy_image_to_clipboard`: invalid value: integer `-1`, expected u8");
  EXPECT_EQ(error_of(json::array()), "PNG data ends early");
  EXPECT_EQ(error_of(json::array({1, 2, 3, 4, 5, 6, 7, 8, 9})), "Not a PNG file");
  EXPECT_EQ(error_of(json(std::vector<std::uint8_t>(good.begin(), good.begin() + 40))), "PNG data ends early");
  // An image whose pixels would pass the budget is refused from its header, before any
  // allocation for them.
  auto huge = make_png(1000000, 1000000, 8, 0, {0, 0});
  EXPECT_EQ(error_of(json(huge)), "the PNG image is too large to decode (it needs more than 512 MiB)");
}

// A zlib stream of `n` zero bytes, made in pieces.
std::vector<std::uint8_t> deflate_zeros(std::size_t n) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const std::vector<std::uint8_t> zeros(1 << 20);
  std::vector<std::uint8_t> out, buf(1 << 16);
  for (std::size_t left = n;;) {
    const std::size_t take = std::min(left, zeros.size());
    left -= take;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z, flush);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// Files small on the wire that would inflate to far more than the budget: text chunks are
// passed over without being inflated, image data past the last row is not decoded, and an
// image that claims more rows than its data holds costs only the rows that came.
TEST(ClipboardImage, DecompressionBombsStayWithinTheBudget) {
  CaptureHost app;
  std::vector<std::uint8_t> ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const auto text = deflate_zeros(32u << 20);
  ztxt.insert(ztxt.end(), text.begin(), text.end());
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> texts;
  for (int i = 0; i < 20; ++i) texts.emplace_back("zTXt", ztxt);  // 640 MiB of text in all
  std::vector<std::uint8_t> itxt = {'X', 'M', 'L', 0, 1, 0, 0, 0};
  itxt.insert(itxt.end(), text.begin(), text.end());
  texts.emplace_back("iTXt", itxt);
  std::vector<std::uint8_t> iccp = {'p', 0, 0};
  iccp.insert(iccp.end(), text.begin(), text.end());
  texts.emplace_back("iCCP", iccp);
  texts.emplace_back("abCd", text);  // an unknown ancillary chunk

  // A 1×1 grey image whose data stream goes on for 16 MiB after its one row.
  std::vector<std::uint8_t> long_stream(1 + 1 + (16u << 20));
  long_stream[1] = 9;
  // 16000×8000 RGBA claimed (488 MiB of pixels, within the budget), one row given.
  std::vector<std::uint8_t> one_row(1 + 16000 * 4, 0);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> png;
    std::string answer;  // "null" or the error text
    std::uint32_t w = 0;
  } cases[] = {
      {"text, profile and unknown chunks", make_png(1, 1, 8, 0, {0, 7}, texts), "null", 1},
      {"image data past the last row", make_png(1, 1, 8, 0, long_stream), "null", 1},
      {"more rows claimed than given", make_png(16000, 8000, 8, 6, one_row), "Not enough image data"},
  };
  for (auto& c : cases) {
    app.image.reset();
    Answer a = app.call("copy_image_to_clipboard", {{"png", json(c.png)}});
    EXPECT_EQ(a.body, c.answer) << c.what;
    EXPECT_EQ(app.image ? app.image->width : 0, c.w) << c.what;
  }
}

}  // namespace
}  // namespace qv
