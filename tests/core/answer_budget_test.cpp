// The budget that all answers in memory share: a call waits for room while another holder
// is at work, and is refused at once when no holder could ever make room.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "platform/http.hpp"
#include "support/fake_https.hpp"

namespace qv {
namespace {

using http::AnswerBudget;
using http::AnswerHold;
using Clock = std::chrono::steady_clock;
using qv::testing::FakeHttpsServer;
using qv::testing::RecordedRequest;
using qv::testing::Reply;

const auto kLong = Clock::now() + std::chrono::minutes(5);

// Waits (up to a generous deadline) until `n` holds wait for room.
bool waiters(const AnswerBudget& b, std::size_t n) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (b.waiting() != n) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(AnswerBudget, WaitsForAHolderAtWorkAndRefusesWhenNoneCanMakeRoom) {
  AnswerBudget b(100);
  {
    // Past the whole budget: refused at once, nothing held.
    AnswerHold h(b);
    EXPECT_FALSE(h.reserve(101, kLong));
    EXPECT_EQ(h.held(), 0u);
    EXPECT_TRUE(h.reserve(100, kLong));
    EXPECT_EQ(b.in_use(), 100u);
  }
  EXPECT_EQ(b.in_use(), 0u);

  // A holder at work gives its room back when it ends: the other waits for it.
  auto a = std::make_unique<AnswerHold>(b);
  ASSERT_TRUE(a->reserve(60, kLong));
  AnswerHold c(b);
  auto got = std::async(std::launch::async, [&] { return c.reserve(50, kLong); });
  ASSERT_TRUE(waiters(b, 1));
  // Its deadline passed, a call is refused even while others work.
  AnswerHold late(b);
  EXPECT_FALSE(late.reserve(50, Clock::now()));
  a.reset();
  EXPECT_TRUE(got.get());
  EXPECT_EQ(b.in_use(), 50u);

  // Two holders that both want more than is left: the one that would complete the ring of
  // waiting is refused at once, and once it has ended the other goes on.
  auto d = std::make_unique<AnswerHold>(b);
  ASSERT_TRUE(d->reserve(40, kLong));  // 90 in use
  auto more = std::async(std::launch::async, [&] { return c.reserve(70, kLong); });
  ASSERT_TRUE(waiters(b, 1));
  EXPECT_FALSE(d->reserve(60, kLong));
  EXPECT_EQ(d->held(), 40u);
  EXPECT_EQ(b.waiting(), 1u);
  d.reset();
  EXPECT_TRUE(more.get());
  EXPECT_EQ(b.in_use(), 70u);
}

TEST(AnswerBudget, AClientsAnswersHoldTheirRoomWhileTheyLive) {
  FakeHttpsServer server;
  const std::string body(600 * 1024, 'x');
  server.on("GET", "/a", [&](const RecordedRequest&, Reply& r) { r.send(200, {}, body); });
  server.on("GET", "/big", [&](const RecordedRequest&, Reply& r) { r.send(200, {}, std::string(1100 * 1024, 'y')); });
  AnswerBudget b(1 << 20);
  http::ClientOptions o;
  o.total_timeout = std::chrono::minutes(5);
  o.proxies = {};
  o.ca_file = FakeHttpsServer::ca_file();
  o.answers = &b;
  http::Client client(o);

  // Past the budget on its own: a body error, whatever else is held.
  auto big = client.send({"GET", server.origin() + "/big", {}, std::nullopt, 4 << 20});
  ASSERT_TRUE(std::holds_alternative<http::Error>(big));
  EXPECT_EQ(std::get<http::Error>(big).kind, http::ErrorKind::NoRoom);
  EXPECT_EQ(http::error_text(std::get<http::Error>(big)), "request or response body error for url (" + server.origin() + "/big)");

  std::optional<http::Result> first = client.send({"GET", server.origin() + "/a", {}, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<http::Response>(*first));
  EXPECT_GE(b.in_use(), body.size());
  auto second = std::async(std::launch::async, [&] { return client.send({"GET", server.origin() + "/a", {}, std::nullopt}); });
  ASSERT_TRUE(waiters(b, 1));
  first.reset();  // the answer is done with: its room goes to the waiting one
  auto r = second.get();
  ASSERT_TRUE(std::holds_alternative<http::Response>(r));
  EXPECT_EQ(std::get<http::Response>(r).body, body);
}

}  // namespace
}  // namespace qv
