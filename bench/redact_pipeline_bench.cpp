// The session output pipeline (reader, masking, batcher, "pty-output" events): a child writing
// 100 MB into a session with no secrets and with 200 secrets in the redaction list, against a
// plain read of the same child through a pseudo-terminal, all in one run. The figures are the
// pipeline's rates as shares of the plain read.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "figures.hpp"
#include "lib/app_handle.hpp"
#include "pty/manager.hpp"
#include "pty/redact.hpp"

namespace {

constexpr std::int64_t kBytes = 100'000'000;

// The child: 100 MB of text lines, written raw.
const std::string& child_script() {
  static const std::string path = [] {
    auto dir = std::filesystem::temp_directory_path() / ("qv-bench-redact-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto p = dir / "writer.sh";
    std::ofstream(p) << "#!/bin/sh\nstty -opost\nyes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c "
                     << kBytes << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
  }();
  return path;
}

// API-key-like values, a share of them with common vendor prefixes.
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

void BM_PlainPtyRead(benchmark::State& state) {
  std::vector<char> buf(32768);
  for (auto _ : state) {
    int master;
    winsize ws{24, 80, 0, 0};
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      ::execl(child_script().c_str(), child_script().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::int64_t total = 0;
    for (;;) {
      ssize_t n = ::read(master, buf.data(), buf.size());
      if (n <= 0) break;
      total += n;
    }
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    if (total != kBytes) state.SkipWithError("the child did not write everything");
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// Counts what reaches the front end, and waits for the session's end.
class CountingApp final : public qv::AppHandle, public qv::HostServices {
 public:
  explicit CountingApp(const std::filesystem::path& home)
      : AppHandle(qv::Paths{home / "data", home, home / "Downloads", home / "tmp"}) {}
  void emit(const std::string& event, const std::string&) override {
    std::lock_guard lock(mu_);
    if (event == "pty-output") {
      ++events_;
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
  std::size_t take_events() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, 0);
  }
  HostServices& host() override { return *this; }
  qv::Result<qv::Unit> clipboard_write_text(const std::string&) override { return qv::Unit{}; }
  qv::Result<std::optional<std::string>> clipboard_read_text() override { return std::optional<std::string>(); }
  qv::Result<qv::Unit> clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override { return qv::Unit{}; }
  qv::Result<bool> is_window_foreground(const std::string&) override { return false; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::size_t events_ = 0;
};

void BM_SessionToEvents(benchmark::State& state) {
  qv::set_redaction_list(secrets(std::size_t(state.range(0))));
  CountingApp app(std::filesystem::path(child_script()).parent_path());
  auto manager = std::make_shared<qv::PtyManager>();
  app.state().manage(manager);
  for (auto _ : state) {
    auto r = manager->create_session(app, child_script(), std::nullopt, 24, 80);
    if (qv::failed(r)) {
      state.SkipWithError(std::get<1>(r).c_str());
      break;
    }
    app.wait_closed();
    state.PauseTiming();
    (void)manager->close_session(std::get<0>(r).id);
    state.ResumeTiming();
  }
  manager->shutdown();
  qv::set_redaction_list({});
  state.SetBytesProcessed(state.iterations() * kBytes);
  state.counters["events"] = benchmark::Counter(static_cast<double>(app.take_events()), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PlainPtyRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SessionToEvents)->ArgName("secrets")->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qv::bench::Figures f;
  benchmark::RunSpecifiedBenchmarks(&f);
  const std::string plain = "BM_PlainPtyRead/iterations:3/real_time",
                    none = "BM_SessionToEvents/secrets:0/iterations:3/real_time",
                    masked = "BM_SessionToEvents/secrets:200/iterations:3/real_time";
  if (f.has(plain) && f.has(none) && f.has(masked)) {
    std::printf(
        "\nplain pty read %.1f MB/s; session to pty-output events: no secrets %.1f MB/s (%.2f of plain), "
        "200 secrets %.1f MB/s (%.2f of plain)\n",
        f.mb(plain), f.mb(none), f.ratio(none, plain), f.mb(masked), f.ratio(masked, plain));
  }
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(child_script()).parent_path(), ec);
  return 0;
}
