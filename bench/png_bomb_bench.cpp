// Decompression bombs given to the clipboard image decoder: for each, the time to the answer
// and the growth of peak memory, each decode in a process of its own, against an anchor (a
// plain 1×1 file) decoded the same way in turn. Prints medians; fails on no figure.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "browser/png_image.hpp"

#include "bench_stats.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the most significant byte first, the order PNG uses for its integers: 16000 becomes 0, 0,
// 62, 128.
void put32(Bytes& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

// The length field counts only the data, while the checksum covers the four type letters and the
// data, so both are joined in body before crc32 runs.
void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A zlib stream of `zeros` zero bytes after `prefix`.
Bytes deflate_zeros(const Bytes& prefix, std::size_t zeros) {
  z_stream z{};
  deflateInit(&z, 9);
  Bytes in(prefix);
  // The resize fills the rest with zeros, so the first pass feeds the prefix and zeros from one
  // buffer of at least 1 MiB, and a gigabyte of input never has to be held at once.
  in.resize(std::max<std::size_t>(prefix.size(), 1 << 20));
  Bytes out, buf(1 << 16);
  std::size_t left = prefix.size() + zeros;
  bool first = true;
  for (;;) {
    const std::size_t take = std::min(left, in.size());
    left -= take;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(take);
    int rc;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      // The pass that takes the last input already has left at 0 and asks for the end of the
      // stream; earlier passes let zlib hold back output. A full output buffer means more may be
      // waiting, so the call repeats without new input.
      rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    } while (z.avail_out == 0);
    // The prefix must go in only once; from here on the buffer is all zeros and is fed again as it
    // stands.
    if (first) {
      std::fill(in.begin(), in.end(), 0);
      first = false;
    }
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// Builds the file in the order the format demands: signature, IHDR, the extra chunks, IDAT, IEND.
// The bytes after the size are bit depth 8, the colour type (0 grey, 6 RGBA), then compression,
// filter and interlace methods, all 0.
Bytes png(std::uint32_t w, std::uint32_t h, std::uint8_t colour, const Bytes& idat, const std::vector<std::pair<const char*, Bytes>>& extra = {}) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10}, ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, colour, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  for (auto& [t, d] : extra) chunk(out, t, d);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  return out;
}

// Reads this process's peak resident memory from Linux's status file; stol skips the padding and
// stops before the unit. Gives -1 when the line is absent.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct Figure {
  double ms;
  double mib;
  std::string answer;
};

// Decodes in a child process; the child reports time, peak growth and the answer.
Figure measure(const Bytes& file) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1, "pipe"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Taken before the decode, so that memory the child already holds from the fork is subtracted
    // from the growth.
    const long before = peak_kib();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = qv::browser::decode_png_rgba(file);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double mib = (peak_kib() - before) / 1024.0;
    // The first alternative is the decoded image, reported as its size, such as "1x1", which main
    // compares; the other is the error text.
    std::string answer = r.index() == 0 ? std::to_string(std::get<0>(r).width) + "x" + std::to_string(std::get<0>(r).height)
                                        : std::get<1>(r);
    char line[512];
    int n = std::snprintf(line, sizeof line, "%f %f %s", ms, mib, answer.c_str());
    (void)!::write(fds[1], line, static_cast<std::size_t>(n));
    ::_exit(0);
  }
  ::close(fds[1]);
  // Zeroed, and read one byte short of its size, so the text is always terminated. The loop ends
  // when the child's end of the pipe closes, which needs the parent's own write end closed first.
  char buf[512] = {};
  std::size_t got = 0;
  for (ssize_t n; (n = ::read(fds[0], buf + got, sizeof buf - 1 - got)) > 0;) got += static_cast<std::size_t>(n);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  // A child that dies before reporting leaves buf empty, so both figures stay -1 and main counts
  // the run as failed. Two parsed fields are enough, since the answer may be empty.
  Figure f{-1, -1, ""};
  char answer[400] = {};
  if (std::sscanf(buf, "%lf %lf %399[^\n]", &f.ms, &f.mib, answer) >= 2) f.answer = answer;
  return f;
}

using bench_stats::median;

}  // namespace

int main() {
  // One grey pixel: a filter byte of 0 and the value 7.
  const Bytes anchor = png(1, 1, 0, deflate_zeros({0, 7}, 0));
  const Bytes text = deflate_zeros({}, 400u << 20);
  // A zTXt body is a keyword, a zero byte, the compression method 0, and then the zlib stream.
  Bytes ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  ztxt.insert(ztxt.end(), text.begin(), text.end());
  // An RGBA row is one filter byte and four bytes a pixel: at 16000 wide, 64,001 bytes, so the
  // third file supplies one row of the 8000 it claims. The last supplies all 8192 rows of 32,769
  // bytes, about 268 MB.
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"1x1 with three zTXt chunks of 400 MB each", png(1, 1, 0, deflate_zeros({0, 7}, 0), {{"zTXt", ztxt}, {"zTXt", ztxt}, {"zTXt", ztxt}})},
      {"1x1 whose image data goes on for 1 GB", png(1, 1, 0, deflate_zeros({0, 7}, 1u << 30))},
      {"16000x8000 RGBA claimed, one row given", png(16000, 8000, 6, deflate_zeros({}, 1 + 16000 * 4))},
      {"8192x8192 RGBA of zeros, all rows given", png(8192, 8192, 6, deflate_zeros({}, 8192ull * (1 + 8192 * 4)))},
  };
  constexpr int kRounds = 5;
  bool ok = true;
  for (const auto& c : cases) {
    std::vector<double> ms, mib, anchor_ms, anchor_mib;
    std::string answer;
    for (int round = 0; round < kRounds; ++round) {
      Figure a = measure(anchor), b = measure(c.file);
      anchor_ms.push_back(a.ms);
      anchor_mib.push_back(a.mib);
      ms.push_back(b.ms);
      mib.push_back(b.mib);
      answer = b.answer;
      // Only a missing report or a wrong anchor answer fails the run; the bomb's own answer is
      // printed, not judged.
      ok = ok && b.ms >= 0 && a.answer == "1x1";
    }
    std::printf("%-44s %8.1f ms  +%7.1f MiB peak  (anchor %6.2f ms, +%5.1f MiB)  file %6.2f MiB  answer: %s\n", c.what,
                median(ms), median(mib), median(anchor_ms), median(anchor_mib), c.file.size() / 1048576.0, answer.c_str());
  }
  return ok ? 0 : 1;
}
