// The system monitor black-box through quorvale-harness, on this machine's real /proc figures.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "harness/client.hpp"

namespace qv {
namespace {

using testing::Harness;
using json = nlohmann::json;
using namespace std::chrono;

// The payload of the next "sysmon-update" within the time-out. Events read while waiting for
// an answer were kept aside by the client and come first.
std::optional<json> next_reading(Harness& h, std::size_t& seen, milliseconds timeout) {
  const auto& kept = h.events();
  while (seen < kept.size()) {
    const json& e = kept[seen++];
    if (e["event"] == "sysmon-update") return e["payload"];
  }
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = h.next(left);
    if (!line) return std::nullopt;
    if (line->contains("event") && (*line)["event"] == "sysmon-update") return (*line)["payload"];
  }
}

void expect_whole_percents(const json& p) {
  ASSERT_TRUE(p.is_object()) << p;
  EXPECT_EQ(p.size(), 2u) << p;
  for (const char* key : {"cpu", "ram"}) {
    ASSERT_TRUE(p.contains(key) && p[key].is_number_unsigned()) << p;
    EXPECT_LE(p[key].get<unsigned>(), 100u) << p;
  }
  // A running machine uses some of its memory.
  EXPECT_GT(p["ram"].get<unsigned>(), 0u) << p;
}

TEST(SysmonHarness, FirstReadingComesAfterThePauseWithRealFigures) {
  Harness h;
  std::size_t seen = 0;
  const auto started = steady_clock::now();
  ASSERT_EQ(h.call("start_sysmon", {{"intervalMs", 1000}})["ok"], nullptr);
  auto first = next_reading(h, seen, seconds(10));
  const auto waited = steady_clock::now() - started;
  ASSERT_TRUE(first) << "no reading after start_sysmon";
  expect_whole_percents(*first);
  EXPECT_GE(waited, milliseconds(480));
  // Later readings come only when a figure changes; any that do stay whole percents.
  const auto until = steady_clock::now() + seconds(3);
  while (auto more = next_reading(h, seen, duration_cast<milliseconds>(until - steady_clock::now()))) expect_whole_percents(*more);
  EXPECT_EQ(h.call("stop_sysmon")["ok"], nullptr);
}

TEST(SysmonHarness, TwoStartsInARowLeaveOneStream) {
  Harness h;
  std::size_t seen = 0;
  ASSERT_EQ(h.call("start_sysmon", {{"intervalMs", 10000}})["ok"], nullptr);
  ASSERT_EQ(h.call("start_sysmon", {{"intervalMs", 10000}})["ok"], nullptr);
  auto first = next_reading(h, seen, seconds(10));
  ASSERT_TRUE(first);
  expect_whole_percents(*first);
  // The first monitor was stopped during its pause and never reads; the second reads again
  // only after its 10 s wait, so nothing else arrives meanwhile.
  EXPECT_FALSE(next_reading(h, seen, seconds(3)));
}

}  // namespace
}  // namespace qv
