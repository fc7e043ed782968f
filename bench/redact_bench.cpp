// Masking cost against the number of secrets, beside two anchors measured in the same run:
// memchr over the same text (the memory bandwidth a single pass can hope for) and a plain
// memmem loop per secret (what masking without its own search would cost). Also the
// step-by-step reference scan of the same rules, and masking in the read path of a real
// pseudo-terminal against a plain read. Runs are repeated and interleaved at random, and
// the figures are medians.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "figures.hpp"
#include "pty/redact.hpp"
#include "redact_reference.hpp"

namespace {

constexpr std::size_t kPiece = 32768;
std::filesystem::path g_pty_file;  // removed at exit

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

// Terminal output of an agent at work: coloured log lines, a listing, prose, code, with
// one secret printed every 64 KiB or so.
const std::string& sample_output() {
  static const std::string out = [] {
    std::mt19937 rng(7);
    const auto secrets = make_secrets(1);
    std::string s;
    const char* words = "abcdefghijklmnopqrstuvwxyz     ";
    while (s.size() < (4u << 20)) {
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
      if (s.size() % 65536 < 120) s += "export API_KEY=" + secrets[0] + "\r\n";
    }
    return s;
  }();
  return out;
}

void BM_MaskSinglePass(benchmark::State& state) {
  qv::set_redaction_list(make_secrets(std::size_t(state.range(0))));
  const std::string& out = sample_output();
  qv::RedactionState rs;
  std::size_t at = 0, bytes = 0;
  for (auto _ : state) {
    if (at + kPiece > out.size()) at = 0;
    benchmark::DoNotOptimize(qv::redact_chunk(rs, std::string_view(out).substr(at, kPiece)));
    at += kPiece;
    bytes += kPiece;
  }
  state.SetBytesProcessed(std::int64_t(bytes));
  qv::set_redaction_list({});
}
BENCHMARK(BM_MaskSinglePass)->Arg(0)->Arg(1)->Arg(10)->Arg(30)->Arg(50)->Arg(100)->Arg(200)->Arg(500)->Arg(1000);

// Anchor: one memchr pass over the piece for a byte that is not in it.
void BM_MemchrBandwidth(benchmark::State& state) {
  const std::string& out = sample_output();
  std::size_t at = 0, bytes = 0;
  for (auto _ : state) {
    if (at + kPiece > out.size()) at = 0;
    benchmark::DoNotOptimize(std::memchr(out.data() + at, 0x01, kPiece));
    at += kPiece;
    bytes += kPiece;
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_MemchrBandwidth);

// Anchor: every occurrence of every secret found with memmem and masked in a copy of the
// piece, one secret after the other (no escape sequences or line breaks inside a match).
void BM_MemmemPerSecret(benchmark::State& state) {
  const auto secrets = make_secrets(std::size_t(state.range(0)));
  const std::string& out = sample_output();
  std::size_t at = 0, bytes = 0;
  std::string piece;
  for (auto _ : state) {
    if (at + kPiece > out.size()) at = 0;
    piece.assign(out, at, kPiece);
    for (const auto& s : secrets) {
      const char* p = piece.data();
      const char* end = p + piece.size();
      while (const void* hit = ::memmem(p, std::size_t(end - p), s.data(), s.size())) {
        char* h = const_cast<char*>(static_cast<const char*>(hit));
        std::memset(h, '*', s.size());
        p = h + s.size();
      }
    }
    benchmark::DoNotOptimize(piece.data());
    at += kPiece;
    bytes += kPiece;
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_MemmemPerSecret)->Arg(1)->Arg(10)->Arg(30)->Arg(50)->Arg(100)->Arg(200)->Arg(500)->Arg(1000);

// The same rules applied step by step, one secret after the other over the whole piece
// (the readable reference the tests compare masking with).
void BM_MaskPerSecretScan(benchmark::State& state) {
  const auto secrets = make_secrets(std::size_t(state.range(0)));
  const std::string& out = sample_output();
  qv::reference::State rs;
  std::size_t at = 0, bytes = 0;
  for (auto _ : state) {
    if (at + kPiece > out.size()) at = 0;
    benchmark::DoNotOptimize(qv::reference::redact_chunk(rs, std::string_view(out).substr(at, kPiece), secrets));
    at += kPiece;
    bytes += kPiece;
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_MaskPerSecretScan)->Arg(1)->Arg(10)->Arg(100)->Arg(200)->Arg(1000);

// A child cats a 64 MiB file into a pseudo-terminal; the parent reads it in 32 KiB reads,
// with or without masking against 200 secrets.
void BM_PtyRead(benchmark::State& state) {
  const bool mask = state.range(0) != 0;
  if (g_pty_file.empty()) {
    g_pty_file = std::filesystem::temp_directory_path() / ("qv-bench-pty-" + std::to_string(::getpid()));
    std::ofstream f(g_pty_file, std::ios::binary);
    const std::string& out = sample_output();
    for (std::size_t n = 0; n < (64u << 20); n += out.size()) f << out;
  }
  const auto& file = g_pty_file;
  qv::set_redaction_list(mask ? make_secrets(200) : std::vector<std::string>{});
  std::size_t total = 0;
  std::vector<char> buf(kPiece);
  for (auto _ : state) {
    struct termios raw {};
    cfmakeraw(&raw);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0) {
      execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    qv::RedactionState rs;
    for (;;) {
      ssize_t r = ::read(master, buf.data(), buf.size());
      if (r <= 0) break;
      total += std::size_t(r);
      if (mask) benchmark::DoNotOptimize(qv::redact_chunk(rs, std::string_view(buf.data(), std::size_t(r))));
    }
    if (mask) benchmark::DoNotOptimize(qv::redact_finish(rs));
    ::close(master);
    ::waitpid(pid, nullptr, 0);
  }
  state.SetBytesProcessed(std::int64_t(total));
  qv::set_redaction_list({});
}
BENCHMARK(BM_PtyRead)->ArgName("mask200")->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Masking really masks: the sample's secret is gone from what it passes on.
bool masking_works() {
  qv::set_redaction_list(make_secrets(200));
  qv::RedactionState rs;
  std::string got;
  const std::string& out = sample_output();
  for (std::size_t at = 0; at < out.size(); at += kPiece) got += qv::redact_chunk(rs, std::string_view(out).substr(at, kPiece));
  got += qv::redact_finish(rs);
  qv::set_redaction_list({});
  const std::string secret = make_secrets(1)[0];
  return got.size() == out.size() && out.find(secret) != std::string::npos && got.find(secret) == std::string::npos &&
         got.find(std::string(secret.size(), '*')) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  // Repeated and interleaved at random, unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=3", inter = "--benchmark_enable_random_interleaving=true",
              agg = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {reps.data(), inter.data(), agg.data()});
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  qv::bench::Figures figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  const auto med = [&](const std::string& a) { return figures.mb(a + "_median"); };
  const auto has = [&](const std::string& a) { return figures.has(a + "_median"); };
  std::printf("\nmasking, MB/s (medians; anchors from the same run):\n");
  if (has("BM_MemchrBandwidth")) std::printf("  memchr bandwidth %.0f MB/s\n", med("BM_MemchrBandwidth"));
  std::printf("  %8s %12s %14s %10s %14s\n", "secrets", "masking", "memmem loop", "ratio", "of memchr");
  for (const char* count : {"1", "10", "30", "50", "100", "200", "500", "1000"}) {
    const std::string mask = std::string("BM_MaskSinglePass/") + count, loop = std::string("BM_MemmemPerSecret/") + count;
    if (!has(mask) || !has(loop)) continue;
    std::printf("  %8s %12.0f %14.0f %10.2f %14.2f\n", count, med(mask), med(loop), med(mask) / med(loop),
                med("BM_MemchrBandwidth") > 0 ? med(mask) / med("BM_MemchrBandwidth") : 0.0);
  }
  const std::string plain = "BM_PtyRead/mask200:0/iterations:3/real_time", masked = "BM_PtyRead/mask200:1/iterations:3/real_time";
  if (has(plain) && has(masked))
    std::printf("  pty read of 64 MiB: plain %.0f MB/s, with masking of 200 secrets %.0f MB/s, ratio %.2f\n", med(plain),
                med(masked), med(masked) / med(plain));
  const bool ok = masking_works();
  std::printf("  %s\n", ok ? "masking checked: the secret printed in the sample is masked" : "MASKING FAILED");
  if (!g_pty_file.empty()) std::filesystem::remove(g_pty_file);
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
