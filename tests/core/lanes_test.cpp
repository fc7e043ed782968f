// Commands of one kind never wait behind another: worker commands answer while many calls
// to the outside world are still waiting on a gateway that holds its answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

// The usage read-out and the update check answer while the gateway's every place is taken
// by calls stuck in the middle of large answers, whose room fills the gateway's memory.
TEST(Lanes, UsageAndUpdateCheckAnswerWhileEveryGatewayCallIsStuck) {
  constexpr int kStuck = 64;
  FakeHttpsServer server;
  std::atomic<bool> release{false};
  server.on("POST", "/api/v1/images", [&](const RecordedRequest&, Reply& r) {
    // Announces 4 MiB, sends one and holds the rest back.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4194304\r\n\r\n";
    if (!r.write(head + R"({"data":[{"b64_json":")" + std::string(1 << 20, 'A'))) return;
    while (!release) r.pause(std::chrono::milliseconds(10));
    r.close();
  });
  server.on("GET", "/api/oauth/usage", [](const RecordedRequest&, Reply& r) {
    r.json(200, R"({"five_hour":{"utilization":5},"seven_day":{"utilization":7}})");
  });
  server.on("GET", "/latest.json", [](const RecordedRequest&, Reply& r) { r.json(200, R"({"version":"1.0.0"})"); });
  Harness h({{"QUORVALE_TEST_FORGE_BASE_URL", server.origin() + "/api/v1"},
             {"QUORVALE_TEST_CLAUDE_USAGE_URL", server.origin()},
             {"QUORVALE_TEST_UPDATE_ENDPOINT", server.origin() + "/latest.json"},
             {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()},
             {"QUORVALE_TEST_FORGE_TIMEOUT_MS", "600000"}});
  std::filesystem::create_directories(h.home() / ".claude");
  std::ofstream(h.home() / ".claude" / ".credentials.json") << R"({"claudeAiOauth":{"accessToken":"t"}})";

  const json image = {{"apiKey", "k"}, {"model", "m"}, {"prompt", "p"}, {"inputImages", json::array()}, {"outDir", ""}};
  for (int id = 1; id <= kStuck; ++id) h.send({{"id", id}, {"cmd", "forge_generate_image"}, {"args", image}});
  ASSERT_TRUE(server.wait_for_requests(kStuck, std::chrono::seconds(120)));

  const std::pair<const char*, json> others[] = {
      {"get_claude_usage", R"({"fiveHour":5.0,"fiveHourResetsAt":null,"sevenDay":7.0,"sevenDayResetsAt":null})"},
      {"check_for_update", nullptr},
      {"get_claude_usage", R"({"fiveHour":5.0,"fiveHourResetsAt":null,"sevenDay":7.0,"sevenDayResetsAt":null})"},
  };
  int id = 1000;
  for (const auto& [cmd, want] : others) {
    ++id;
    h.send({{"id", id}, {"cmd", cmd}, {"args", json::object()}});
    for (;;) {
      auto line = h.next(std::chrono::seconds(120));
      ASSERT_TRUE(line) << cmd << " never answered";
      ASSERT_FALSE(line->contains("id") && (*line)["id"].get<int>() <= kStuck) << "a stuck call answered first: " << line->dump();
      if (line->contains("id") && (*line)["id"] == id) {
        EXPECT_EQ(line->value("ok", json("<no answer>")), want) << line->dump();
        break;
      }
    }
  }

  release = true;
  for (int i = 1; i <= kStuck; ++i) EXPECT_TRUE(h.answer(i, std::chrono::seconds(120)).contains("err")) << i;
}

}  // namespace
}  // namespace qv
