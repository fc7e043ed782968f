/*
 * Checks two ways of answering a request for a file: brotli-compressed assets looked up in an
 * AssetTable, and files on disk opened by their absolute path, whole or by byte range. The asset
 * tests compress small texts, register them and compare what serve_asset answers with the type and
 * bytes stored under the resolved key. The local-file tests write real files and read the answer's
 * span through its open descriptor, since a successful answer carries a file, an offset and a
 * length. Each test builds its own table or temporary directory, so none depends on another having
 * run.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/assets.hpp"

namespace qv {
namespace {

std::vector<std::uint8_t> compress(const std::string& s) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which the
  // resize below cuts the buffer to.
  std::size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data()));
  out.resize(n);
  return out;
}

// A small asset set shaped like the built front end.
struct Fixture {
  // Holds the compressed bytes that the table is given by pointer. Declared before the table, so
  // it is destroyed after it.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> stored;
  AssetTable table;
  Fixture() {
    // The same bytes go in under two keys, so the test can compare the answers for both.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-rest";
    const std::pair<std::string, std::string> files[] = {
        {"/index.html", "<!doctype html><div id=root></div>"},
        {"/assets/index-abc.js", "export const x = 1;"},
        {"/assets/index-abc.css", "body{}"},
        {"/assets/icon.png", png},
        {"/logo-white.png", png},
        {"/fonts/inter-latin.woff2", std::string("wOF2") + std::string(12, '\0')},
        {"/docs/index.html", "<p>docs</p>"},
        {"/a b.json", "{}"},
        {"/pic.svg", "<svg/>"},
        {"/blob.bin", "plain text"},
    };
    for (const auto& [k, v] : files) stored.emplace_back(k, compress(v));
    // A second loop, run once the vector is full: growing it later would move the elements whose
    // keys and buffers were handed over.
    for (const auto& [k, v] : stored) table.add(k, v.data(), v.size());
  }
};

// The cases cover the start page for an empty or unknown path, a directory's own index page, a
// dropped query and fragment, percent-decoding and backslashes read as slashes.
TEST(AssetScheme, ResolvesServesAndTypes) {
  Fixture f;
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/settings/panel", "/index.html", "text/html"},  // client-side route: the start page
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.js?v=3#top", "/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
      {"/assets/icon.png", "/assets/icon.png", "image/png"},
      {"/fonts/inter-latin.woff2", "/fonts/inter-latin.woff2", "application/font-woff"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/a%20b.json", "/a b.json", "application/json"},
      {"/assets\\index-abc.css", "/assets/index-abc.css", "text/css"},
      {"/pic.svg", "/pic.svg", "image/svg+xml"},
      {"/blob.bin", "/blob.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto key = resolve_asset_key(f.table, c.path);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, c.key);
    HttpResponse r = serve_asset(f.table, c.path, "quorvale://localhost");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, c.type);
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[0].second, "quorvale://localhost");
    const auto* stored = f.table.find(*key);
    // Decompressed here separately from serve_asset, so a body cut short or taken from another key
    // would differ.
    EXPECT_EQ(r.body, *brotli_decompress(stored->first, stored->second));
  }
  EXPECT_EQ(serve_asset(f.table, "/assets/icon.png", "o").body, serve_asset(f.table, "/logo-white.png", "o").body);
}

TEST(AssetScheme, DamagedAssetAnswers500WithText) {
  AssetTable t;
  // Five bytes that do not decode as brotli. They are static, so they outlive the table that is
  // given their address.
  static const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  t.add("/index.html", junk, sizeof junk);
  HttpResponse r = serve_asset(t, "/", "o");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_FALSE(r.body.empty());
}

TEST(LocalFileScheme, WholeFilesAndRanges) {
  auto dir = std::filesystem::temp_directory_path() / ("qv-local-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "clip one.mp4";
  std::string content;
  // The letters repeat every 26 bytes, so a span that starts slightly off reads differently: byte
  // 990 is 'c' (990 = 38 * 26 + 2), byte 991 is 'd'.
  for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(file, std::ios::binary) << content;
  // This slash belongs to the URL. The path's own slashes are encoded below, so /tmp/x becomes
  // /%2Ftmp%2Fx.
  std::string encoded = "/";
  for (char ch : file.string()) {
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_') encoded += ch;
    else {
      char buf[4];
      // Without the cast a byte above 0x7F could be negative and print as more than two hex
      // digits; the buffer holds just the percent sign, two digits and the terminator.
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(ch));
      encoded += buf;
    }
  }
  // The bytes a caller sends: the span of the open file.
  auto body = [](LocalFile& f) {
    std::string out(f.length, '\0');
    // pread takes the offset explicitly, so the descriptor's own position does not matter; a short
    // read fails the check.
    EXPECT_EQ(::pread(f.file.get(), out.data(), out.size(), static_cast<off_t>(f.offset)), static_cast<ssize_t>(out.size()));
    return out;
  };
  LocalFile whole = open_local_file(encoded, "", "o");
  EXPECT_EQ(whole.head.status, 200);
  EXPECT_EQ(whole.head.content_type, "video/mp4");
  ASSERT_TRUE(whole.file.valid());
  EXPECT_EQ(body(whole), content);

  // Ranges of a 1000-byte file: the last position is inclusive, -5 means the final five bytes, and
  // an end of 5000 is cut to 999. A start of 1000 is already past the last byte, hence 416 with
  // only the size in Content-Range.
  struct Case {
    const char* range;
    int status;
    std::string body;
    const char* content_range;
  } cases[] = {
      {"bytes=0-9", 206, content.substr(0, 10), "bytes 0-9/1000"},
      {"bytes=990-", 206, content.substr(990), "bytes 990-999/1000"},
      {"bytes=-5", 206, content.substr(995), "bytes 995-999/1000"},
      {"bytes=995-5000", 206, content.substr(995), "bytes 995-999/1000"},
      {"bytes=1000-", 416, "", "bytes */1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    LocalFile r = open_local_file(encoded, c.range, "o");
    EXPECT_EQ(r.head.status, c.status);
    EXPECT_EQ(r.file.valid(), c.status == 206);
    if (c.status == 206) {
      EXPECT_EQ(body(r), c.body);
    }
    // Both stay empty when the header is absent, so a missing Content-Range fails the comparison
    // below.
    std::string cr, cl;
    for (auto& [k, v] : r.head.headers) {
      if (k == "Content-Range") cr = v;
      if (k == "Content-Length") cl = v;
    }
    EXPECT_EQ(cr, c.content_range);
    if (c.status == 206) {
      EXPECT_EQ(cl, std::to_string(c.body.size()));
    }
  }
  // Refusals carry their text and no file; a pipe is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // One slash is taken off before the path is judged, so "/relative" is not absolute and gets 400.
  // A missing file, a pipe and a directory all get 404.
  struct Refusal {
    std::string path;
    int status;
  } refusals[] = {{"/%2Fno%2Fsuch%2Ffile", 404}, {"/relative", 400}, {"/" + (dir / "pipe").string(), 404}, {"/%2Ftmp", 404}};
  for (const auto& c : refusals) {
    LocalFile r = open_local_file(c.path, "", "o");
    EXPECT_EQ(r.head.status, c.status) << c.path;
    EXPECT_FALSE(r.file.valid()) << c.path;
    EXPECT_FALSE(r.head.body.empty()) << c.path;
  }
  std::filesystem::remove_all(dir);
}

// A module script, a program of WebAssembly or a font is refused by the engine under another type.
TEST(LocalFileScheme, APagesFilesHaveTheirTypes) {
  auto dir = std::filesystem::temp_directory_path() / ("qv-types-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The extension's case does not matter (c.CJS), the last extension decides (a.js.map is JSON),
  // and a name without one gets the generic binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"m.mjs", "text/javascript"},    {"c.CJS", "text/javascript"},        {"a.js.map", "application/json"},
      {"p.wasm", "application/wasm"},  {"data.json", "application/json"},   {"app.webmanifest", "application/manifest+json"},
      {"f.woff", "font/woff"},         {"f.ttf", "font/ttf"},               {"f.otf", "font/otf"},
      {"s.vtt", "text/vtt"},           {"noext", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) {
    // Every file holds the same single byte, so the type can only come from the name.
    std::ofstream(dir / name) << "x";
    LocalFile f = open_local_file("/" + (dir / name).string(), "", "o");
    EXPECT_EQ(f.head.content_type, type) << name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv
