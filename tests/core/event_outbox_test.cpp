// Events gathered for the windows' pages: order kept, one delivery scheduled per burst, output
// no page shows held for a later one, calls split per window and by size.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/event_outbox.hpp"
#include "lib/shown_sessions.hpp"

namespace qv {
namespace {

OutgoingEvent ev(std::string target, std::string payload, bool utf8 = true) {
  return {std::move(target), "e", std::move(payload), utf8};
}

using Schedule = EventOutbox::Schedule;

OutgoingEvent resting(std::string payload) {
  OutgoingEvent e = ev("", std::move(payload));
  e.resting = true;
  return e;
}

std::string payloads(const std::vector<OutgoingEvent>& events) {
  std::string out;
  for (const auto& e : events) out += e.payload;
  return out;
}

TEST(EventOutbox, OnlyThePutIntoAnEmptyOutboxSchedulesAndTakeKeepsTheOrderOfEveryThread) {
  EventOutbox box;
  EXPECT_EQ(box.put(ev("", "0")), Schedule::Now);
  EXPECT_EQ(box.put(ev("", "1")), Schedule::None);
  EXPECT_EQ(box.take().size(), 2u);
  EXPECT_EQ(box.put(ev("", "2")), Schedule::Now);  // empty again after a take
  box.take();

  // Two threads put at once: each thread's events stay in its own order, and exactly one put
  // per empty outbox asks for a delivery.
  int schedules = 0;
  std::vector<OutgoingEvent> got;
  std::vector<std::thread> threads;
  std::mutex mu;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i)
        if (box.put(ev(std::to_string(t), std::to_string(i))) == Schedule::Now) {
          std::lock_guard lock(mu);
          ++schedules;
          for (auto& e : box.take()) got.push_back(std::move(e));
        }
    });
  for (auto& th : threads) th.join();
  for (auto& e : box.take()) got.push_back(std::move(e));
  ASSERT_EQ(got.size(), 2000u);
  int next[2] = {0, 0};
  for (const auto& e : got) EXPECT_EQ(e.payload, std::to_string(next[std::stoi(e.target)]++));
  EXPECT_GE(schedules, 1);
}

TEST(EventOutbox, RestingEventsWaitForTheLaterTakeUnlessAnotherEventOrAHurryTakesThemAlong) {
  EventOutbox box;
  EXPECT_FALSE(box.hurry());  // nothing waits
  EXPECT_EQ(box.put(resting("a")), Schedule::Later);
  EXPECT_EQ(box.put(resting("b")), Schedule::None);  // one later take for all
  EXPECT_EQ(payloads(box.take(true)), "ab");

  // Another event takes the waiting ones along, in order; the later take still comes, and
  // until then resting events schedule nothing more.
  EXPECT_EQ(box.put(resting("c")), Schedule::Later);
  EXPECT_EQ(box.put(ev("", "D")), Schedule::Now);
  EXPECT_EQ(box.put(resting("e")), Schedule::None);
  EXPECT_EQ(payloads(box.take()), "cDe");
  EXPECT_EQ(box.put(resting("f")), Schedule::None);
  EXPECT_EQ(payloads(box.take(true)), "f");

  // A session shown again: what waits goes now, once.
  EXPECT_EQ(box.put(resting("g")), Schedule::Later);
  EXPECT_TRUE(box.hurry());
  EXPECT_FALSE(box.hurry());
  EXPECT_EQ(box.put(ev("", "H")), Schedule::None);
  EXPECT_EQ(payloads(box.take()), "gH");
  EXPECT_TRUE(box.take(true).empty());
}

TEST(ShownSessions, ASessionIsShownWhileAnyWindowShowsItAndNewlyShownOnlyOnce) {
  ShownSessions shown;
  EXPECT_FALSE(shown.shows("s"));
  EXPECT_TRUE(shown.set("main", {"s", "t"}));
  EXPECT_FALSE(shown.set("other", {"s"}));  // shown already by main
  EXPECT_FALSE(shown.set("main", {"t"}));
  EXPECT_TRUE(shown.shows("s"));  // still by other
  shown.forget("other");
  EXPECT_FALSE(shown.shows("s"));
  EXPECT_TRUE(shown.shows("t"));
  EXPECT_FALSE(shown.set("main", {}));
  EXPECT_FALSE(shown.shows("t"));
}

TEST(ShownSessions, APageThatHasNotToldShowsEverySession) {
  ShownSessions shown;
  shown.set("main", {"s"});
  shown.page_started("second");  // a new window's page, or one loaded again
  EXPECT_TRUE(shown.shows("u"));
  EXPECT_FALSE(shown.set("main", {"s", "u"}));  // nothing waited: nothing is newly shown
  EXPECT_FALSE(shown.set("second", {}));
  EXPECT_FALSE(shown.shows("t"));
  shown.page_started("main");  // reloaded: what it told before no longer holds
  EXPECT_TRUE(shown.shows("t"));
  shown.forget("main");
  EXPECT_FALSE(shown.shows("s"));
}

TEST(EventOutbox, CallsForAWindowKeepOrderSkipOtherWindowsSplitBySizeAndSendBadTextAlone) {
  const std::vector<OutgoingEvent> events = {
      ev("", "aaaa"),          // 0: every window
      ev("other", "bb"),       // 1: another window's
      ev("main", "cccc"),      // 2
      ev("", "dddddddddd"),    // 3: larger than the limit alone
      ev("", "\xff", false),   // 4: not UTF-8
      ev("", "e"),             // 5
      ev("main", "ff"),        // 6
  };
  using Calls = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(page_calls(events, "main", 8), (Calls{{0, 2}, {3}, {4}, {5, 6}}));
  EXPECT_EQ(page_calls(events, "other", 8), (Calls{{0, 1}, {3}, {4}, {5}}));
  EXPECT_EQ(page_calls(events, "main", 1 << 20), (Calls{{0, 2, 3}, {4}, {5, 6}}));
  EXPECT_TRUE(page_calls({}, "main", 8).empty());
}

}  // namespace
}  // namespace qv
