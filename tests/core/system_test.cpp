/*
 * Checks the parsing and rounding behind the CPU and memory figures on fixed input, then runs the
 * monitor from start to stop on a fake sampler, and last asks for the version and the foreground
 * state. The monitor tests share one set of figures: the test sets them, the monitor reads them
 * through samplers made by a factory, and its events are recorded by the in-process application,
 * where the test waits for them. The factory must be in place before a start, and the monitor must
 * have ended before the figures are destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/system.hpp"
#include "platform/sysinfo.hpp"
#include "test_app.hpp"

namespace qv {
namespace {

TEST(SysInfo, ParsesProcFiles) {
  auto cpu = parse_proc_stat("cpu  100 5 50 800 20 1 2 3 0 0\ncpu0 1 1 1 1 1 1 1 1 0 0\n");
  ASSERT_TRUE(cpu);
  // Idle time is the fourth and fifth figures, 800 + 20. The total is the sum of the line, 100 + 5
  // + 50 + 800 + 20 + 1 + 2 + 3 = 981.
  EXPECT_EQ(cpu->idle, 820u);
  EXPECT_EQ(cpu->total, 981u);
  EXPECT_FALSE(parse_proc_stat("intr 1 2 3\n"));

  auto mem = parse_meminfo("MemTotal:       16000 kB\nMemFree:  100 kB\nMemAvailable:    4000 kB\n");
  ASSERT_TRUE(mem);
  EXPECT_EQ(mem->total, 16000u * 1024);
  EXPECT_EQ(mem->available, 4000u * 1024);
  EXPECT_FALSE(parse_meminfo("MemTotal: 1 kB\n"));
}

TEST(SysInfo, RoundsToWholePercents) {
  // Halves round up, and values outside a byte are clamped: -3 gives 0 and 300 gives 255. NaN
  // gives 0 too.
  struct Case {
    double in;
    int out;
  } cases[] = {{0.4, 0}, {0.5, 1}, {59.5, 60}, {99.49, 99}, {-3, 0}, {300, 255}, {std::nan(""), 0}};
  for (auto c : cases) EXPECT_EQ(percent_u8(c.in), c.out) << c.in;
  // A total of zero gives 0 instead of a division by it.
  EXPECT_EQ(ram_percent({0, 0}), 0);
  EXPECT_EQ(ram_percent({1000, 250}), 75);
  EXPECT_EQ(ram_percent({200, 199}), 1);  // 0.5 rounds up
}

// A sampler whose figures the test sets.
struct FakeFigures {
  // Atomics, because a monitor reads these outside the test's thread while the test changes them.
  std::atomic<float> cpu{10.0f};
  std::atomic<std::uint64_t> available{500};
  std::atomic<int> samples{0};
  std::atomic<int> live{0};  // samplers not yet destroyed
};

class FakeSampler final : public Sampler {
 public:
  explicit FakeSampler(FakeFigures& f) : f_(f) { ++f_.live; }
  ~FakeSampler() override { --f_.live; }
  float cpu_load() override {
    ++f_.samples;
    return f_.cpu.load();
  }
  // Out of 1000, 500 available is 50 percent used and 100 available is 90, the figures in the
  // events below.
  MemoryFigures memory() override { return {1000, f_.available.load()}; }

 private:
  FakeFigures& f_;
};

class SysmonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_sampler_factory([this] { return std::make_unique<FakeSampler>(figures); });
  }
  void TearDown() override {
    stop_system_monitor();
    ended();  // a monitor still running would read figures that are gone
    set_sampler_factory(nullptr);
  }
  // Waits until every monitor has seen its stop and let go of its sampler.
  bool ended() {
    // 1200 waits of 50 ms: gives up after about a minute.
    for (int i = 0; i < 1200 && figures.live.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return figures.live.load() == 0;
  }
  FakeFigures figures;
  testing::TestApp app;
};

TEST_F(SysmonTest, EmitsOnStartAndOnChangesOnly) {
  ASSERT_FALSE(app.call("start_sysmon", {{"intervalMs", 0}}).is_error());
  ASSERT_TRUE(app.wait_for("sysmon-update", [](auto& e) { return e.size() == 1; }));
  EXPECT_EQ(app.events("sysmon-update")[0].payload.dump(), R"({"cpu":10,"ram":50})");
  // Steady figures: no further events over several passes.
  EXPECT_FALSE(app.wait_for("sysmon-update", [](auto& e) { return e.size() > 1; }, std::chrono::milliseconds(500)));
  figures.available = 100;
  ASSERT_TRUE(app.wait_for("sysmon-update", [](auto& e) { return e.size() == 2; }));
  EXPECT_EQ(app.events("sysmon-update")[1].payload.dump(), R"({"cpu":10,"ram":90})");
}

TEST_F(SysmonTest, RestartAlwaysEmitsAndStopEndsTheMonitor) {
  ASSERT_FALSE(app.call("start_sysmon", {{"intervalMs", 100}}).is_error());
  ASSERT_TRUE(app.wait_for("sysmon-update", [](auto& e) { return e.size() == 1; }));
  ASSERT_FALSE(app.call("start_sysmon", {{"intervalMs", 100}}).is_error());
  // The new monitor's first event comes even though the figures did not change.
  ASSERT_TRUE(app.wait_for("sysmon-update", [](auto& e) { return e.size() == 2; }));
  ASSERT_FALSE(app.call("stop_sysmon").is_error());
  ASSERT_FALSE(app.call("stop_sysmon").is_error());
  // The figure changes only after the sampler is gone, so a late pass cannot report the 80.
  ASSERT_TRUE(ended());
  figures.cpu = 80.0f;
  EXPECT_FALSE(app.wait_for("sysmon-update", [](auto& e) { return e.size() > 2; }, std::chrono::milliseconds(600)));
}

// A monitor sleeps out its whole interval, however long, and a stop ends it in the middle of one.
TEST_F(SysmonTest, LongIntervalsSampleOnceAndStopEndsTheWait) {
  // The second interval is the largest 64-bit value. Added to a clock time it would overflow, yet
  // the wait must neither end at once nor miss the stop.
  for (std::uint64_t interval : {std::uint64_t{3'600'000}, ~std::uint64_t{0}}) {
    figures.samples = 0;
    // Events of the first round stay recorded, so the second must wait for more than were there.
    const std::size_t before = app.events("sysmon-update").size();
    ASSERT_FALSE(app.call("start_sysmon", {{"intervalMs", interval}}).is_error());
    ASSERT_TRUE(app.wait_for("sysmon-update", [before](auto& e) { return e.size() > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(figures.samples.load(), 1) << interval;
    ASSERT_FALSE(app.call("stop_sysmon").is_error());
    EXPECT_TRUE(ended()) << interval;
  }
}

TEST_F(SysmonTest, BadIntervalChangesNothing) {
  for (json bad : {json(-1), json(2.5), json("2000"), json(nullptr)}) {
    Answer a = app.call("start_sysmon", {{"intervalMs", bad}});
    ASSERT_TRUE(a.is_error());
    EXPECT_EQ(a.body.rfind("invalid args `intervalMs` for command `start_sysmon`: ", 0), 0u) << a.body;
  }
  EXPECT_FALSE(app.wait_for("sysmon-update", [](auto& e) { return !e.empty(); }, std::chrono::milliseconds(700)));
}

TEST(SystemCommands, VersionAndForeground) {
  testing::TestApp app;
  EXPECT_EQ(app.call("get_app_version").body, "\"2.7.0\"");
  // The test application reports just "main" as being in the foreground.
  EXPECT_EQ(app.call("is_app_foreground", json::object(), "main").body, "true");
  EXPECT_EQ(app.call("is_app_foreground", json::object(), "quorvale-1").body, "false");
  Answer child = app.call("is_app_foreground", json::object(), std::nullopt);
  EXPECT_EQ(child.body, "current webview is not a WebviewWindow");
}

}  // namespace
}  // namespace qv
