/*
 * Checks when a PNG asked for with a fit in its address is answered by a smaller still copy.
 * Helpers build PNG bytes in memory and splice extra chunks into them; the tests write those to a
 * folder, open a descriptor and pass it with an address to ReducedPictures. An empty answer leaves
 * the file to be served as it stands, while a filled one carries a status and a body, which is
 * decoded back to pixels where a copy is expected. The count from made() tells fresh work from
 * reuse within one ReducedPictures object. The last test takes the same route through
 * LocalFileServer over a loopback socket.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/png_image.hpp"
#include "support/picture_files.hpp"
#include "lib/local_file_server.hpp"
#include "lib/reduced_pictures.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Big-endian, the byte order PNG uses for lengths, dimensions and CRCs: 100000 (0x000186A0) is
// stored as 00 01 86 A0. The four bytes at `at` must already exist, as nothing here grows the
// vector.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// A chunk of `type` holding `data`, with its CRC.
Bytes chunk(const char* type, const Bytes& data) {
  // Sized whole first: GCC 12 at -O3 takes an insert into an 8-byte vector for an overflow.
  Bytes c(8 + data.size());
  put32(c, 0, static_cast<std::uint32_t>(data.size()));
  std::memcpy(c.data() + 4, type, 4);
  std::copy(data.begin(), data.end(), c.begin() + 8);
  // The CRC covers the type and the data but not the length field, so it starts at offset 4.
  const auto crc = crc32(crc32(0, nullptr, 0), c.data() + 4, static_cast<uInt>(4 + data.size()));
  c.resize(c.size() + 4);
  put32(c, c.size() - 4, static_cast<std::uint32_t>(crc));
  return c;
}

// `width` × `height`: the left half opaque red, the right half fully transparent green.
Bytes half_red_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool left = x < width / 2;
      p[0] = left ? 255 : 0;
      p[1] = left ? 0 : 255;
      p[2] = 0;
      p[3] = left ? 255 : 0;
    }
  // std::get throws if the encoder returned its other alternative, so a failed encoding ends the
  // test here.
  return std::get<Bytes>(browser::encode_png_rgba(rgba.data(), width, height));
}

// `png` with `extra` chunks put right after its header.
Bytes with_chunks_after_header(Bytes png, const Bytes& extra) {
  // The signature takes 8 bytes and the header chunk 25: length 4, type 4, data 13 and CRC 4. The
  // extra chunks therefore start at offset 33, ahead of the image data.
  png.insert(png.begin() + 8 + 25, extra.begin(), extra.end());
  return png;
}

// An animated picture's declaration: `frames` frames, played forever.
Bytes actl(std::uint32_t frames) {
  Bytes d(8, 0);
  put32(d, 0, frames);
  return chunk("acTL", d);
}

// Each test's files in a folder of their own.
struct Dir : test::PictureDir {
  Dir() : PictureDir("qv-pictures-") {}
};
using Fd = test::ReadFd;
const auto decoded = test::decoded_png;

TEST(ReducedPictures, APictureLargerThanTheFitComesAsACopyWithinItWhoseColoursAreItsOwn) {
  Dir dir;
  const auto wide = dir.write("wide.png", half_red_png(1000, 500));
  ReducedPictures pictures;
  Fd fd(wide);
  auto answer = pictures.answer(fd.fd, "/t/wide.png?v=1-2&fit=64", "quorvale://localhost");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->content_type, "image/png");
  const auto copy = decoded(answer->body);
  ASSERT_EQ(copy.width, 64u);
  // 1000 × 500 scaled by 64/1000 gives 64 × 32, so the proportions are kept.
  ASSERT_EQ(copy.height, 32u);
  for (std::uint32_t y = 0; y < copy.height; ++y) {
    const std::uint8_t* row = &copy.pixels[static_cast<std::size_t>(y) * 64 * 4];
    // Opaque red on the left, transparent on the right: the transparent green never tints the red.
    EXPECT_EQ(std::vector<int>(row, row + 4), (std::vector<int>{255, 0, 0, 255})) << y;
    // Column 31 is the last red one, right beside the transparent half, where blended green would
    // show first.
    EXPECT_EQ(row[31 * 4 + 1], 0) << y;
    EXPECT_EQ(row[63 * 4 + 3], 0) << y;
  }
}

TEST(ReducedPictures, WhatIsServedAsItIsAndWhatAsACopy) {
  Dir dir;
  const auto small = half_red_png(40, 20);
  // The lower-case first letter marks the chunk as ancillary, so a decoder may skip it. It adds
  // 204,800 bytes to a picture of only 800 pixels.
  Bytes padded = with_chunks_after_header(small, chunk("zzZz", Bytes(200 * 1024, 7)));
  // An expected size is the longer side brought to the fit and the other scaled with it: 30 × 300
  // at 64 gives 30 × 64 / 300 = 6.4, hence 6 × 64. Pictures already within the fit keep their size
  // even when copied.
  struct Case {
    const char* name;
    Bytes file;
    std::string target;
    bool copy;
    std::uint32_t width, height;  // of the copy
  } cases[] = {
      {"a still picture within the fit", small, "/t/a.png?v=1-2&fit=64", false, 0, 0},
      {"no fit asked", half_red_png(1000, 500), "/t/a.png?v=1-2", false, 0, 0},
      {"a fit that is no number", half_red_png(1000, 500), "/t/a.png?fit=64px", false, 0, 0},
      {"not a PNG", Bytes(5000, 'x'), "/t/a.png?fit=64", false, 0, 0},
      {"a tall picture", half_red_png(30, 300), "/t/a.png?fit=64", true, 6, 64},
      {"a fit below the least is the least", half_red_png(300, 300), "/t/a.png?fit=1", true, 64, 64},
      {"an animated picture, shown still", with_chunks_after_header(small, actl(60)), "/t/a.png?fit=64", true, 40, 20},
      {"an animation of one frame", with_chunks_after_header(small, actl(1)), "/t/a.png?fit=64", false, 0, 0},
      {"far more bytes than pixels", padded, "/t/a.png?fit=64", true, 40, 20},
  };
  for (const auto& c : cases) {
    // Every case reuses the name a.png, so a fresh object keeps a copy made for one case from
    // answering the next.
    ReducedPictures pictures;
    Fd fd(dir.write("a.png", c.file));
    auto answer = pictures.answer(fd.fd, c.target, "quorvale://localhost");
    ASSERT_EQ(answer.has_value(), c.copy) << c.name;
    if (!answer) continue;
    ASSERT_EQ(answer->status, 200) << c.name << ": " << answer->body;
    const auto copy = decoded(answer->body);
    EXPECT_EQ(copy.width, c.width) << c.name;
    EXPECT_EQ(copy.height, c.height) << c.name;
    // For the padded case the limit is 40 × 20 × 4 + 65,536 = 68,736 bytes, which a copy still
    // carrying the extra chunk would exceed.
    EXPECT_LE(answer->body.size(), std::size_t{c.width} * c.height * 4 + 64 * 1024) << c.name;
  }
}

TEST(ReducedPictures, APictureDeclaredPastTheBoundsIsRefusedUndecoded) {
  Dir dir;
  // A few hundred bytes that declare 100,000 × 100,000 pixels.
  Bytes bomb = half_red_png(4, 4);
  put32(bomb, 16, 100000);
  put32(bomb, 20, 100000);
  // The header's CRC is renewed over its type and 13 data bytes, so that the declared size is what
  // gets refused and not a checksum mismatch.
  const auto crc = crc32(crc32(0, nullptr, 0), bomb.data() + 12, 17);
  put32(bomb, 29, static_cast<std::uint32_t>(crc));
  ReducedPictures pictures;
  Fd fd(dir.write("bomb.png", bomb));
  auto answer = pictures.answer(fd.fd, "/t/bomb.png?fit=2048", "quorvale://localhost");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(pictures.made(), 0u);
  // A damaged picture is refused with the decoder's reason.
  Bytes cut = half_red_png(1000, 500);
  // Half the file still holds the whole header, so the declared size is acceptable and the failure
  // comes from the missing image data.
  cut.resize(cut.size() / 2);
  Fd damaged(dir.write("cut.png", cut));
  answer = pictures.answer(damaged.fd, "/t/cut.png?fit=64", "quorvale://localhost");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 415);
  EXPECT_FALSE(answer->body.empty());
}

TEST(ReducedPictures, ACopyIsMadeOncePerVersionOfTheFile) {
  Dir dir;
  ReducedPictures pictures;
  const auto path = dir.write("p.png", half_red_png(1000, 500));
  std::string first;
  for (int i = 0; i < 3; ++i) {
    // The file is opened anew on each pass, so reuse can't depend on the descriptor being the same
    // one.
    Fd fd(path);
    auto answer = pictures.answer(fd.fd, "/t/p.png?fit=64", "quorvale://localhost");
    ASSERT_TRUE(answer);
    if (i == 0) first = answer->body;
    EXPECT_EQ(answer->body, first);
  }
  EXPECT_EQ(pictures.made(), 1u);
  // Another fit is another copy; so is the file rewritten.
  Fd other_fit(path);
  EXPECT_EQ(decoded(pictures.answer(other_fit.fd, "/t/p.png?fit=128", "o")->body).width, 128u);
  // The new picture is tall, so its copy is 32 × 64. The earlier copy was 64 × 32, and its height
  // would give it away if it were served again.
  dir.write("p.png", half_red_png(500, 1000));
  Fd rewritten(path);
  EXPECT_EQ(decoded(pictures.answer(rewritten.fd, "/t/p.png?fit=64", "o")->body).height, 64u);
  EXPECT_EQ(pictures.made(), 3u);
}

TEST(ReducedPictures, TheFileServerAnswersAnAddressWithAFitByTheCopy) {
  Dir dir;
  const auto path = dir.write("huge picture.png", half_red_png(2000, 1000));
  LocalFileServer server({"quorvale://localhost"});
  std::string encoded;
  // Bytes are taken as unsigned because isalnum needs non-negative values and %02X would print a
  // sign-extended one too long. Slashes are escaped too, so the whole path becomes one segment.
  for (unsigned char c : path.string()) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  const std::string base = server.base_url();
  // The search starts past the scheme's own slashes, so the target keeps whatever path the base
  // address has after host and port.
  const std::string target = base.substr(base.find('/', std::strlen("http://"))) + encoded + "?v=1-2&fit=64";
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(server.port());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A silent server makes recv fail after 60 seconds, which ends the read loop instead of hanging
  // the test.
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string raw;
  char buf[65536];
  // Reads until the server closes the connection, since no Content-Length is looked at; an error
  // ends the loop too.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const auto end = raw.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << raw;
  EXPECT_EQ(raw.substr(0, 12), "HTTP/1.1 200");
  EXPECT_NE(raw.find("Content-Type: image/png"), std::string::npos);
  // What follows the blank line goes to the decoder as it is, so the body has to arrive without
  // chunked framing.
  const auto copy = decoded(raw.substr(end + 4));
  EXPECT_EQ(copy.width, 64u);
  EXPECT_EQ(copy.height, 32u);
}

}  // namespace
}  // namespace qv
