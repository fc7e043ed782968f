// Events gathered for the windows' pages: order kept, one delivery scheduled per burst, calls
// split per window and by size.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/event_outbox.hpp"

namespace qv {
namespace {

OutgoingEvent ev(std::string target, std::string payload, bool utf8 = true) {
  return {std::move(target), "e", std::move(payload), utf8};
}

TEST(EventOutbox, OnlyThePutIntoAnEmptyOutboxSchedulesAndTakeKeepsTheOrderOfEveryThread) {
  EventOutbox box;
  EXPECT_TRUE(box.put(ev("", "0")));
  EXPECT_FALSE(box.put(ev("", "1")));
  EXPECT_EQ(box.take().size(), 2u);
  EXPECT_TRUE(box.put(ev("", "2")));  // empty again after a take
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
        if (box.put(ev(std::to_string(t), std::to_string(i)))) {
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
