// Commands of one kind never wait behind another: worker commands answer while many calls
// to the outside world are still waiting on a gateway that holds its answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "harness/client.hpp"
#include "support/fake_https.hpp"

namespace qv {
namespace {

using json = nlohmann::json;
using testing::FakeHttpsServer;
using testing::Harness;
using testing::RecordedRequest;
using testing::Reply;

TEST(Lanes, WorkerCommandsAnswerWhileSixteenGatewayCallsWait) {
  constexpr int kSlow = 16;
  FakeHttpsServer server;
  std::atomic<bool> release{false};
  server.on("GET", "/api/v1/key", [&](const RecordedRequest&, Reply& r) {
    while (!release) r.pause(std::chrono::milliseconds(10));
    r.json(200, R"({"data":{"label":"k"}})");
  });
  Harness h({{"QUORVALE_TEST_FORGE_BASE_URL", server.origin() + "/api/v1"},
             {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()},
             {"QUORVALE_TEST_FORGE_TIMEOUT_MS", "120000"}});
  for (int id = 1; id <= kSlow; ++id) h.send({{"id", id}, {"cmd", "forge_probe_key"}, {"args", {{"apiKey", "k"}}}});
  ASSERT_TRUE(server.wait_for_requests(kSlow, std::chrono::seconds(60)));

  // Each worker command answers before any of the held calls does.
  const std::pair<const char*, json> worker[] = {
      {"explorer_list_dir", {{"root", h.home().string()}, {"rel", ""}}},
      {"vault_security_status", json::object()},
      {"explorer_list_dir", {{"root", h.home().string()}, {"rel", ""}}},
  };
  int id = 100;
  for (const auto& [cmd, args] : worker) {
    ++id;
    const auto sent = std::chrono::steady_clock::now();
    h.send({{"id", id}, {"cmd", cmd}, {"args", args}});
    for (;;) {
      auto line = h.next(std::chrono::seconds(60));
      ASSERT_TRUE(line) << cmd << " never answered";
      ASSERT_FALSE(line->contains("id") && (*line)["id"].get<int>() <= kSlow) << "a held call answered first: " << line->dump();
      if (line->contains("id") && (*line)["id"] == id) {
        EXPECT_TRUE(line->contains("ok")) << line->dump();
        break;
      }
    }
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    std::printf("%s answered in %.1f ms with %d gateway calls held\n", cmd, ms, kSlow);
  }

  release = true;
  for (int i = 1; i <= kSlow; ++i) EXPECT_TRUE(h.answer(i, std::chrono::seconds(60)).contains("ok")) << i;
}

}  // namespace
}  // namespace qv
