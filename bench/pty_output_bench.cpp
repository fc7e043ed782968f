// Output pipeline throughput: a child writing 100 MB into a terminal, read plainly through
// the pseudo-terminal, against the same child in a session up to its emitted "pty-output"
// events. The figure is the ratio of the two rates.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "lib/app_handle.hpp"
#include "pty/manager.hpp"

namespace {

// Both benchmarks divide by this count, so the child must write exactly this many bytes.
constexpr std::int64_t kBytes = 100'000'000;

// The child: raw output, 100 MB of text lines.
const std::string& child_script() {
  // The lambda runs at the first call in a process, and later calls return the same path. The
  // script turns off output processing because the terminal would otherwise send each newline as
  // two bytes: with 55-byte lines, some 1.8 million extra bytes, and the plain read's exact count
  // would fail.
  static const std::string path = [] {
    auto dir = std::filesystem::temp_directory_path() / ("qv-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto p = dir / "writer.sh";
    std::ofstream(p) << "#!/bin/sh\nstty -opost\nyes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c "
                     << kBytes << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
  }();
  return path;
}

// Each iteration times the whole life of a child, from the fork through the shell's start to the
// wait, as the session benchmark also includes starting its child.
void BM_PlainPtyRead(benchmark::State& state) {
  std::vector<char> buf(32768);
  for (auto _ : state) {
    int master;
    // 24 rows by 80 columns, the same size the session is given.
    winsize ws{24, 80, 0, 0};
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      ::execl(child_script().c_str(), child_script().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::int64_t total = 0;
    for (;;) {
      ssize_t n = ::read(master, buf.data(), buf.size());
      // On Linux, reading the master after the child's side has closed fails with EIO rather than
      // returning 0, so an error is the normal end here; the total below tells whether the output
      // was complete.
      if (n <= 0) break;
      total += n;
    }
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    if (total != kBytes) state.SkipWithError("the child did not write everything");
  }
  // Produces the bytes_per_second counter that RatioReporter picks up.
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// Counts what reaches the front end, and waits for the session's end.
class CountingApp final : public qv::AppHandle, public qv::HostServices {
 public:
  explicit CountingApp(const std::filesystem::path& home)
      : AppHandle(qv::Paths{home / "data", home, home / "Downloads", home / "tmp"}) {}
  // The lock pairs with wait_closed, so the closing event cannot slip in between that method's
  // test of the flag and its sleep.
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mu_);
    if (event == "pty-output") {
      payload_bytes_ += payload.size();
      ++events_;
    } else if (event == "pty-session-closed") {
      closed_ = true;
      cv_.notify_all();
    }
  }
  void wait_closed() {
    std::unique_lock lock(mu_);
    // The predicate also covers a session that closed before the wait began: the flag is already
    // set and the call returns at once. Clearing it afterwards readies the app for the next
    // iteration; otherwise the next wait would end immediately.
    cv_.wait(lock, [&] { return closed_; });
    closed_ = false;
  }
  std::size_t events() const { return events_; }
  HostServices& host() override { return *this; }
  // The clipboard and window services answer with success and empty or false results, without
  // touching a desktop.
  qv::Result<qv::Unit> clipboard_write_text(const std::string&) override { return qv::Unit{}; }
  qv::Result<std::optional<std::string>> clipboard_read_text() override { return std::optional<std::string>(); }
  qv::Result<qv::Unit> clipboard_write_png(const std::vector<std::uint8_t>&) override { return qv::Unit{}; }
  qv::Result<bool> is_window_foreground(const std::string&) override { return false; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::size_t payload_bytes_ = 0, events_ = 0;
};

void BM_SessionToEvents(benchmark::State& state) {
  // The script's own directory serves as the application's home, so main's removal of that
  // directory takes in the data kept under it.
  auto home = std::filesystem::path(child_script()).parent_path();
  CountingApp app(home);
  auto manager = std::make_shared<qv::PtyManager>();
  app.state().manage(manager);
  for (auto _ : state) {
    auto r = manager->create_session(app, child_script(), std::nullopt, 24, 80);
    if (qv::failed(r)) {
      state.SkipWithError(std::get<1>(r).c_str());
      break;
    }
    // The timed part ends at the session's closing event; tidying up the session is done with the
    // clock paused.
    app.wait_closed();
    state.PauseTiming();
    (void)manager->close_session(std::get<0>(r).id);
    state.ResumeTiming();
  }
  manager->shutdown();
  state.SetBytesProcessed(state.iterations() * kBytes);
  // Averaged over the iterations: 3000 events in 3 iterations would show as 1000.
  state.counters["events"] = benchmark::Counter(static_cast<double>(app.events()), benchmark::Counter::kAvgIterations);
}

// Wall time is needed because the work happens largely in the child while this thread waits; CPU
// time would make the rates far too high.
BENCHMARK(BM_PlainPtyRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SessionToEvents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the usual table, then the session pipeline's rate as a share of the plain read.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      // Keyed by the bare function name, since the full run name also carries suffixes for the
      // iterations and real time, and Finalize looks up the plain names. A later run of the same
      // function replaces the earlier rate.
      if (it != r.counters.end()) rates_[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Looking up a missing name yields 0, so when a filter leaves out either benchmark no ratio is
    // printed and nothing is divided by zero.
    double plain = rates_["BM_PlainPtyRead"], session = rates_["BM_SessionToEvents"];
    if (plain > 0 && session > 0) {
      std::printf("\nplain pty read: %.1f MB/s, session to pty-output events: %.1f MB/s, ratio %.2f\n", plain / 1e6,
                  session / 1e6, session / plain);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing after the results are printed.
  std::filesystem::remove_all(std::filesystem::path(child_script()).parent_path(), ec);
  return 0;
}
