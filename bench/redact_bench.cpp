// Masking cost against the number of secrets (in a sample where many different ones occur,
// each in turn), beside two anchors measured in the same run:
// memchr over the same text (the memory bandwidth a single pass can hope for) and a plain
// memmem loop per secret (what masking without its own search would cost). Then masking in
// the read path of a real pseudo-terminal against a plain read.
//
// The machine is shared, so its speed moves from one moment to the next. Each count is
// measured in many rounds; within a round masking and its anchors take turns a few times, in
// an order that flips every round, and each keeps its fastest turn (a turn cut into by another
// process says nothing about the code), so each round yields one ratio. The figures are the
// medians over the rounds. Before any timing, masking's output for each count is checked
// against the step-by-step reference of the same rules, and every timed run checks that the
// bytes went through (masking passes every byte on, the memmem loop found the secret).
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pty/redact.hpp"
#include "redact_reference.hpp"

#include "bench_stats.hpp"

namespace {

constexpr std::size_t kPiece = 32768;
// Each timed turn lasts at least this long, so that the clock and the loop around it do not count.
constexpr double kRunSeconds = 0.002;
constexpr int kTurns = 3;  // per side and round
constexpr std::size_t kCounts[] = {1, 10, 30, 50, 100, 200, 500, 1000};

std::string random_text(std::mt19937& rng, std::size_t n, const char* alphabet) {
  std::string s;
  const std::size_t m = std::char_traits<char>::length(alphabet);
  for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % m];
  return s;
}

// API keys as vaults hold them: many share a vendor prefix.
std::vector<std::string> make_secrets(std::size_t count) {
  static const char* prefixes[] = {"sk-proj-", "ghp_", "AKIA", "xoxb-", "", "", "", ""};
  std::mt19937 rng(42);
  std::vector<std::string> secrets;
  for (std::size_t i = 0; i < count; ++i) {
    secrets.push_back(prefixes[i % 8] + random_text(rng, 24 + rng() % 24, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
  }
  return secrets;
}

// Terminal output of an agent at work: coloured log lines, a listing, prose, code, and
// about every 8 KiB one of the secrets, a different one each time (all of them in turn).
std::string g_sample;

void make_sample(const std::vector<std::string>& secrets) {
  std::mt19937 rng(7);
  std::string s;
  const char* words = "abcdefghijklmnopqrstuvwxyz     ";
  std::size_t next_secret = 0, since_secret = 0;
  while (s.size() < (4u << 20)) {
    const std::size_t before = s.size();
    switch (rng() % 4) {
      case 0:
        s += "\x1b[2m2025-03-14T09:26:53Z\x1b[0m \x1b[32mINFO\x1b[0m request id=" + random_text(rng, 12, "0123456789abcdef") +
             " path=/api/v1/items/" + std::to_string(rng() % 10000) + " took " + std::to_string(rng() % 900) + "ms\r\n";
        break;
      case 1:
        s += "\x1b[01;34m" + random_text(rng, 8, words) + "\x1b[0m  " + random_text(rng, 10, words) + ".ts  " +
             random_text(rng, 6, words) + ".json\r\n";
        break;
      case 2: s += random_text(rng, 70, words) + "\r\n"; break;
      default: s += "  const value = compute(" + random_text(rng, 20, words) + ", { retries: 3 });\r\n";
    }
    since_secret += s.size() - before;
    if (since_secret >= 8192) {
      since_secret = 0;
      s += "export API_KEY=" + secrets[next_secret++ % secrets.size()] + "\r\n";
    }
  }
  s.resize(s.size() / kPiece * kPiece);
  g_sample = std::move(s);
}

std::string_view piece_at(std::size_t k) {
  return std::string_view(g_sample).substr(k % (g_sample.size() / kPiece) * kPiece, kPiece);
}

using bench_stats::median;

// One way of going through the sample, piece after piece, from where it last stopped.
struct Side {
  std::function<void(std::string_view)> piece;
  std::size_t next = 0;      // the next piece of the sample
  std::size_t per_run = 1;   // pieces per timed turn, set by calibrate
  std::vector<double> rates; // MB/s of each round: its fastest turn

  double run(std::size_t pieces) {
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < pieces; ++k) piece(piece_at(next++));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(pieces * kPiece) / s / 1e6;
  }
  void calibrate() {
    run(4);  // warm caches and scratch
    const double rate = run(8);
    per_run = std::max<std::size_t>(1, std::size_t(kRunSeconds * rate * 1e6 / kPiece) + 1);
  }
};

// Runs the sides in rounds of kTurns turns each, in an order that flips every round.
void alternate(std::vector<Side*> sides, int rounds) {
  for (Side* s : sides) s->calibrate();
  for (int r = 0; r < rounds; ++r) {
    if (r % 2) std::reverse(sides.begin(), sides.end());
    std::vector<double> best(sides.size(), 0);
    for (int t = 0; t < kTurns; ++t) {
      for (std::size_t i = 0; i < sides.size(); ++i) best[i] = std::max(best[i], sides[i]->run(sides[i]->per_run));
    }
    for (std::size_t i = 0; i < sides.size(); ++i) sides[i]->rates.push_back(best[i]);
    if (r % 2) std::reverse(sides.begin(), sides.end());
  }
}

std::vector<double> ratios(const Side& a, const Side& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.rates.size(); ++i) r.push_back(a.rates[i] / b.rates[i]);
  return r;
}

// Masking's output for the first pieces of the sample is exactly the reference's.
bool same_as_reference(const std::vector<std::string>& secrets, std::size_t pieces) {
  qv::RedactionState rs;
  qv::reference::State ref;
  std::string got, want;
  for (std::size_t k = 0; k < pieces; ++k) {
    got += qv::redact_chunk(rs, piece_at(k));
    want += qv::reference::redact_chunk(ref, piece_at(k), secrets);
  }
  got += qv::redact_finish(rs);
  want += qv::reference::redact_finish(ref);
  if (got != want) return false;
  // Every secret of the sample is masked, and the sample held some.
  for (const auto& s : secrets)
    if (want.find(s) != std::string::npos) return false;
  return want.find(std::string(secrets[0].size(), '*')) != std::string::npos;
}

bool g_ok = true;
void check(bool ok, const char* what) {
  if (!ok) std::printf("  FAILED: %s\n", what);
  g_ok = g_ok && ok;
}

void masking_table(int rounds) {
  std::printf("masking, MB/s: medians of %d rounds; in each, masking, a memmem loop per secret and memchr take %d turns\n"
              "each and keep their fastest\n",
              rounds, kTurns);
  std::printf("  %8s %10s %12s %10s %10s %10s %10s\n", "secrets", "masking", "memmem loop", "memchr", "ratio",
              "(range)", "of memchr");
  for (std::size_t count : kCounts) {
    const auto secrets = make_secrets(count);
    make_sample(secrets);
    qv::set_redaction_list(secrets);
    check(same_as_reference(secrets, 16), "masking differs from the reference");

    qv::RedactionState rs;
    std::size_t in = 0, out = 0, hits = 0;
    std::string copy;
    volatile const void* sink = nullptr;
    Side mask{[&](std::string_view p) {
      const std::string got = qv::redact_chunk(rs, p);
      in += p.size();
      out += got.size();
    }};
    Side loop{[&](std::string_view p) {
      copy.assign(p);
      for (const auto& s : secrets) {
        char* at = copy.data();
        char* const end = at + copy.size();
        while (void* hit = ::memmem(at, std::size_t(end - at), s.data(), s.size())) {
          at = static_cast<char*>(hit);
          std::memset(at, '*', s.size());
          at += s.size();
          ++hits;
        }
      }
      sink = copy.data();
    }};
    Side scan{[&](std::string_view p) { sink = std::memchr(p.data(), 0x01, p.size()); }};
    alternate({&mask, &loop, &scan}, rounds);
    (void)sink;
    check(out + qv::redact_finish(rs).size() == in, "masking did not pass every byte on");
    check(hits > 0, "the memmem loop found no secret");

    const auto r = ratios(mask, loop);
    std::printf("  %8zu %10.0f %12.0f %10.0f %10.2f %4.2f-%4.2f %10.2f\n", count, median(mask.rates), median(loop.rates),
                median(scan.rates), median(r), *std::min_element(r.begin(), r.end()),
                *std::max_element(r.begin(), r.end()), median(ratios(mask, scan)));
    std::fflush(stdout);
  }
  qv::set_redaction_list({});
}

// A child cats a 64 MiB file into a pseudo-terminal; the parent reads it in 32 KiB reads,
// with or without masking against 200 secrets. Returns MB/s; every byte must arrive.
double pty_read(const std::filesystem::path& file, std::size_t size, bool mask) {
  struct termios raw {};
  cfmakeraw(&raw);
  int master = -1;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid == 0) {
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  qv::RedactionState rs;
  std::vector<char> buf(kPiece);
  std::size_t total = 0, passed = 0;
  for (;;) {
    ssize_t r = ::read(master, buf.data(), buf.size());
    if (r <= 0) break;
    total += std::size_t(r);
    if (mask) passed += qv::redact_chunk(rs, std::string_view(buf.data(), std::size_t(r))).size();
  }
  if (mask) passed += qv::redact_finish(rs).size();
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  check(total == size && (!mask || passed == size), "the pty read lost bytes");
  return double(total) / s / 1e6;
}

void pty_table(int rounds) {
  const auto file = std::filesystem::temp_directory_path() / ("qv-bench-pty-" + std::to_string(::getpid()));
  const auto secrets = make_secrets(200);
  make_sample(secrets);
  std::size_t size = 0;
  {
    std::ofstream f(file, std::ios::binary);
    const std::string& out = g_sample;
    for (; size < (64u << 20); size += out.size()) f << out;
  }
  std::vector<double> plain, masked, r;
  const auto read = [&](bool mask) {
    qv::set_redaction_list(mask ? secrets : std::vector<std::string>{});
    return pty_read(file, size, mask);
  };
  for (int k = 0; k < rounds; ++k) {
    double a = 0, b = 0;  // plain and masked, in an order that flips every round
    if (k % 2) {
      a = read(false);
      b = read(true);
    } else {
      b = read(true);
      a = read(false);
    }
    plain.push_back(a);
    masked.push_back(b);
    r.push_back(b / a);
  }
  qv::set_redaction_list({});
  std::filesystem::remove(file);
  std::printf("pty read of 64 MiB (medians of %d rounds): plain %.0f MB/s, with masking of 200 secrets %.0f MB/s, ratio %.2f"
              " (%.2f-%.2f)\n",
              rounds, median(plain), median(masked), median(r), *std::min_element(r.begin(), r.end()),
              *std::max_element(r.begin(), r.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21, pty_rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-pty") == 0) {
      pty_rounds = 0;
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--no-pty]\n", argv[0]);
      return 2;
    }
  }
  masking_table(rounds);
  if (pty_rounds > 0) pty_table(pty_rounds);
  double load[3] = {};
  if (::getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = 0;
  std::printf("load averages at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("%s\n", g_ok ? "checked: masking's output is the reference's, every secret that occurs is masked, and every"
                           " timed run did its work"
                           : "CHECKS FAILED");
  return g_ok ? 0 : 1;
}
