// The session output pipeline (reader, masking, batcher, "pty-output" events): a child writes
// 100 MB into a session with no secrets and with 200 secrets in the redaction list, against a
// plain read of the same child through a pseudo-terminal. The three are run in turn, round
// after round, so that all see the same machine; every run checks that what it got is exactly
// what the child wrote, in order. The figures are the pipeline's rates as shares of the plain
// read, medians over the rounds, and the processor time this process spent on them (reader,
// batcher and the recording of events; the child's own time is not counted) beside the
// plain read's, with the times its threads went to sleep (voluntary context switches). The
// wall-clock rate is bounded by the kernel's terminal path; the processor time and the waits
// show what the pipeline itself costs.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "pty/manager.hpp"
#include "pty/redact.hpp"

namespace {

constexpr std::size_t kBytes = 100'000'000;
constexpr int kRounds = 5;
const std::string kLine = "the quick brown fox jumps over the lazy dog 0123456789\n";

std::filesystem::path g_dir;

// The child: 100 MB of text lines, written raw.
std::string child_script() {
  auto p = g_dir / "writer.sh";
  std::ofstream(p) << "#!/bin/sh\nstty -opost\nyes '" << kLine.substr(0, kLine.size() - 1) << "' | head -c " << kBytes
                   << "\n";
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  return p.string();
}

const std::string& expected() {
  static const std::string s = [] {
    std::string e;
    e.reserve(kBytes + kLine.size());
    while (e.size() < kBytes) e += kLine;
    e.resize(kBytes);
    return e;
  }();
  return s;
}

std::vector<std::string> secrets(std::size_t count) {
  static const char* prefixes[] = {"sk-proj-", "ghp_", "AKIA", "xoxb-", "", "", "", ""};
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::mt19937 rng(42);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string s = prefixes[i % 8];
    for (std::size_t n = 24 + rng() % 24; n > 0; --n) s += alphabet[rng() % 62];
    out.push_back(s);
  }
  return out;
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Processor time (seconds) and voluntary context switches of this process: every thread,
// not the child.
struct Usage {
  double cpu = 0;
  double switches = 0;
};
Usage usage() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          double(u.ru_nvcsw)};
}

// Wall and processor time and thread wake-ups of one run.
struct Timing {
  double wall = 0, cpu = 0, switches = 0;
};

// Measures from construction to stop().
class Stopwatch {
 public:
  Stopwatch() : wall_(Clock::now()), start_(usage()) {}
  Timing stop() const {
    const Usage now = usage();
    return {seconds_since(wall_), now.cpu - start_.cpu, now.switches - start_.switches};
  }

 private:
  Clock::time_point wall_;
  Usage start_;
};

// A plain read of the child through a pseudo-terminal, keeping the bytes as the pipeline does.
Timing plain_read(const std::string& script, bool& intact) {
  std::string got;
  got.reserve(kBytes);
  std::vector<char> buf(32768);
  Stopwatch watch;
  int master;
  winsize ws{24, 80, 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::execl(script.c_str(), script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (;;) {
    ssize_t n = ::read(master, buf.data(), buf.size());
    if (n <= 0) break;
    got.append(buf.data(), static_cast<std::size_t>(n));
  }
  Timing t = watch.stop();
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  intact = got == expected();
  return t;
}

// Keeps every "pty-output" payload as it came, and waits for the session's end.
class RecordingApp final : public qv::AppHandle, public qv::HostServices {
 public:
  explicit RecordingApp(const std::filesystem::path& home)
      : AppHandle(qv::Paths{home / "data", home, home / "Downloads", home / "tmp"}) {
    reset_locked();
  }
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mu_);
    if (event == "pty-output") {
      payloads_.append(payload);
      sizes_.push_back(payload.size());
    } else if (event == "pty-session-closed") {
      closed_ = true;
      cv_.notify_all();
    }
  }
  void wait_closed() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_; });
    closed_ = false;
  }
  // The session's output as the page decodes it.
  std::string take_output(std::size_t& events) {
    std::lock_guard lock(mu_);
    std::string out;
    out.reserve(kBytes);
    std::size_t at = 0;
    for (std::size_t size : sizes_) {
      out += qv::json::parse(std::string_view(payloads_).substr(at, size))["data"].get<std::string>();
      at += size;
    }
    events = sizes_.size();
    reset_locked();
    return out;
  }

  HostServices& host() override { return *this; }
  qv::Result<qv::Unit> clipboard_write_text(const std::string&) override { return qv::Unit{}; }
  qv::Result<std::optional<std::string>> clipboard_read_text() override { return std::optional<std::string>(); }
  qv::Result<qv::Unit> clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override { return qv::Unit{}; }
  qv::Result<bool> is_window_foreground(const std::string&) override { return false; }

 private:
  // Payloads are kept in one new buffer per run, reserved up front, as the plain read keeps
  // its bytes, so that both sides pay the same for keeping what they received.
  void reset_locked() {
    std::string().swap(payloads_);
    payloads_.reserve(kBytes + kBytes / 8);
    sizes_.clear();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::string payloads_;
  std::vector<std::size_t> sizes_;
};

Timing pipeline(RecordingApp& app, qv::PtyManager& manager, const std::string& script, std::size_t n_secrets,
                bool& intact, std::size_t& events) {
  qv::set_redaction_list(secrets(n_secrets));
  Stopwatch watch;
  auto r = manager.create_session(app, script, std::nullopt, 24, 80);
  if (qv::failed(r)) {
    std::fprintf(stderr, "create_session: %s\n", std::get<1>(r).c_str());
    intact = false;
    return {1, 1};
  }
  app.wait_closed();
  Timing t = watch.stop();
  (void)manager.close_session(std::get<0>(r).id);
  qv::set_redaction_list({});
  intact = app.take_output(events) == expected();
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double median_wall(const std::vector<Timing>& v) {
  std::vector<double> w;
  for (const auto& t : v) w.push_back(t.wall);
  return median(w);
}

double median_cpu(const std::vector<Timing>& v) {
  std::vector<double> c;
  for (const auto& t : v) c.push_back(t.cpu);
  return median(c);
}

double median_switches(const std::vector<Timing>& v) {
  std::vector<double> c;
  for (const auto& t : v) c.push_back(t.switches);
  return median(c);
}

}  // namespace

int main() {
  g_dir = std::filesystem::temp_directory_path() / ("qv-bench-pipeline-" + std::to_string(::getpid()));
  std::filesystem::create_directories(g_dir);
  const std::string script = child_script();
  RecordingApp app(g_dir);
  auto manager = std::make_shared<qv::PtyManager>();
  app.state().manage(manager);

  std::vector<Timing> plain, none, masked;
  bool ok = true;
  std::size_t events = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The order turns each round, so that no side always runs first or last.
    for (int k = 0; k < 3; ++k) {
      bool intact = false;
      switch ((round + k) % 3) {
        case 0: plain.push_back(plain_read(script, intact)); break;
        case 1: none.push_back(pipeline(app, *manager, script, 0, intact, events)); break;
        case 2: masked.push_back(pipeline(app, *manager, script, 200, intact, events)); break;
      }
      if (!intact) {
        std::fprintf(stderr, "round %d, side %d: the bytes that arrived are not the bytes written\n", round, (round + k) % 3);
        ok = false;
      }
    }
  }
  manager->shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);

  const double mb = kBytes / 1e6;
  const double p = median_wall(plain), n = median_wall(none), m = median_wall(masked);
  const double pc = median_cpu(plain), nc = median_cpu(none), mc = median_cpu(masked);
  std::printf("output pipeline, %zu MB per run, %d rounds in turn, medians (processor time: this process, all threads):\n",
              kBytes / 1000000, kRounds);
  const double ps = median_switches(plain), ns = median_switches(none), ms = median_switches(masked);
  std::printf("  plain pty read (anchor)            %7.1f MB/s                %6.2f ms CPU/MB              %7.0f waits/MB\n",
              mb / p, pc * 1e3 / mb, ps / mb);
  std::printf("  session to events, no secrets      %7.1f MB/s  %.2f of plain  %6.2f ms CPU/MB  %.2f x plain  %7.0f waits/MB\n",
              mb / n, p / n, nc * 1e3 / mb, nc / pc, ns / mb);
  std::printf("  session to events, 200 secrets     %7.1f MB/s  %.2f of plain  %6.2f ms CPU/MB  %.2f x plain  %7.0f waits/MB\n",
              mb / m, p / m, mc * 1e3 / mb, mc / pc, ms / mb);
  std::printf("  %s (%zu events in the last run)\n", ok ? "every run delivered every byte, in order" : "DELIVERY FAILED", events);
  return ok ? 0 : 1;
}
