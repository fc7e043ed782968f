// The Claude usage read-out through the headless harness, over real HTTPS to a loopback fake of
// the vendor's usage endpoint, with the credentials file in the harness's temporary HOME.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "harness/client.hpp"
#include "support/fake_https.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::FakeHttpsServer;
using testing::Harness;
using testing::RecordedRequest;
using testing::Reply;

const std::string kToken = "sk-ant-oat01-SECRET-token";

std::map<std::string, std::string> usage_env(const FakeHttpsServer& server) {
  return {{"QUORVALE_TEST_CLAUDE_USAGE_URL", server.origin()}, {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()}};
}

void credentials(const Harness& h, const std::string& text) {
  fs::create_directories(h.home() / ".claude");
  std::ofstream(h.home() / ".claude" / ".credentials.json", std::ios::binary) << text;
}

std::string valid(std::int64_t expires_at = 4'102'444'800'000) {
  return R"({"claudeAiOauth":{"accessToken":")" + kToken + R"(","expiresAt":)" + std::to_string(expires_at) + "}}";
}

std::string outcome(const json& a) { return a.contains("ok") ? a["ok"].get<std::string>() : "err:" + a.value("err", a.dump()); }

// One read-out, with room for a busy machine.
std::string read_out(Harness& h) {
  static int n = 0;
  const json id = "usage-" + std::to_string(++n);
  h.send({{"id", id}, {"cmd", "get_claude_usage"}, {"args", json::object()}});
  return outcome(h.answer(id, std::chrono::seconds(60)));
}

TEST(ClaudeUsage, AnswersEachShapeOfTheEndpoint) {
  FakeHttpsServer server;
  Harness h(usage_env(server));
  credentials(h, valid());
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {200, R"({"five_hour":{"utilization":42,"resets_at":"2026-12-14T20:00:00Z"},"seven_day":{"utilization":12.5,"resets_at":1765000000}})",
       R"({"fiveHour":42.0,"fiveHourResetsAt":"2026-12-14T20:00:00Z","sevenDay":12.5,"sevenDayResetsAt":1765000000})"},
      {200, R"({"five_hour":null,"fiveHour":{"utilization":5},"weekly":{"used_percent":12}})",
       R"({"fiveHour":null,"fiveHourResetsAt":null,"sevenDay":12.0,"sevenDayResetsAt":null})"},
      {200, R"({"session":{"utilization":"50","percent":50}})", R"({"fiveHour":null,"fiveHourResetsAt":null,"sevenDay":null,"sevenDayResetsAt":null})"},
      {200, R"({"error":{},"type":"x"})", "err:BAD_RESPONSE:no known usage windows in response (keys: error,type)"},
      {200, "[]", "err:BAD_RESPONSE:no known usage windows in response (keys: )"},
      {200, "{}", "err:BAD_RESPONSE:no known usage windows in response (keys: )"},
      {200, "<html>busy</html>", "err:BAD_RESPONSE:error decoding response body"},
      {401, "{}", "err:HTTP_401:usage endpoint returned 401 Unauthorized"},
      {429, "{}", "err:HTTP_429:usage endpoint returned 429 Too Many Requests"},
      {599, "{}", "err:HTTP_599:usage endpoint returned 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    server.on("GET", "/api/oauth/usage", [c](const RecordedRequest&, Reply& r) { r.json(c.status, c.body); });
    EXPECT_EQ(read_out(h), c.expected) << c.body;
  }
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.target, "/api/oauth/usage");
  EXPECT_EQ(req.header("authorization"), "Bearer " + kToken);
  EXPECT_EQ(req.header("anthropic-beta"), "oauth-2025-04-20");

  // A failure status is answered without waiting for a body that never comes; a chunked body is read whole.
  server.on("GET", "/api/oauth/usage", [](const RecordedRequest&, Reply& r) {
    r.write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\n");
    r.stall();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_out(h), "err:HTTP_503:usage endpoint returned 503 Service Unavailable");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  server.on("GET", "/api/oauth/usage", [](const RecordedRequest&, Reply& r) {
    r.begin_chunked(200);
    r.chunk(R"({"seven_day":{"utiliz)");
    r.chunk(R"(ation":7}})");
    r.end_chunked();
  });
  EXPECT_EQ(read_out(h), R"({"fiveHour":null,"fiveHourResetsAt":null,"sevenDay":7.0,"sevenDayResetsAt":null})");
}

TEST(ClaudeUsage, CredentialsDecideBeforeAnyRequest) {
  FakeHttpsServer server;
  server.on("GET", "/api/oauth/usage", [](const RecordedRequest&, Reply& r) { r.json(200, R"({"five_hour":{"utilization":1}})"); });
  Harness h(usage_env(server));
  const std::int64_t past = 1'000'000'000'000;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "err:NO_CREDENTIALS:"},
      {"{\"claudeAiOauth\":{\"accessToken\":\"" + kToken, "err:BAD_CREDENTIALS:"},
      {R"({"other":1})", "err:NO_CREDENTIALS:no claudeAiOauth entry"},
      {R"({"claudeAiOauth":null})", "err:NO_CREDENTIALS:no access token"},
      {R"({"claudeAiOauth":{"accessToken":7}})", "err:NO_CREDENTIALS:no access token"},
      {valid(past), "err:TOKEN_EXPIRED:Claude OAuth token has expired \xE2\x80\x94 run any Claude session to refresh it"},
  };
  for (const auto& [text, expected] : cases) {
    if (text.empty()) fs::remove(h.home() / ".claude" / ".credentials.json");
    else credentials(h, text);
    const std::string got = read_out(h);
    EXPECT_EQ(got.substr(0, expected.size()), expected) << text;
    // The token is never quoted back, not even from a file whose JSON breaks inside it.
    EXPECT_EQ(got.find("SECRET"), std::string::npos) << got;
  }
  EXPECT_TRUE(server.requests().empty());
  // A floating-point expiry skips the check.
  credentials(h, R"({"claudeAiOauth":{"accessToken":"t","expiresAt":1.7e12}})");
  EXPECT_EQ(read_out(h), R"({"fiveHour":1.0,"fiveHourResetsAt":null,"sevenDay":null,"sevenDayResetsAt":null})");
}

TEST(ClaudeUsage, TokenNeverFollowsARedirectElsewhere) {
  FakeHttpsServer server, other;
  other.on("GET", "/api/oauth/usage", [](const RecordedRequest&, Reply& r) { r.json(200, R"({"five_hour":{"utilization":3}})"); });
  server.on("GET", "/api/oauth/usage", [&](const RecordedRequest&, Reply& r) {
    r.send(307, {{"Location", other.origin() + "/api/oauth/usage"}});
  });
  Harness h(usage_env(server));
  credentials(h, valid());
  read_out(h);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("authorization"), std::nullopt);

  server.on("GET", "/api/oauth/usage", [](const RecordedRequest&, Reply& r) { r.send(302, {{"Location", "http://127.0.0.1:1/api/oauth/usage"}}); });
  EXPECT_EQ(read_out(h).rfind("err:NETWORK:", 0), 0u);
}

TEST(ClaudeUsage, StallsEndAfterFifteenSeconds) {
  FakeHttpsServer server;
  Harness h(usage_env(server));
  credentials(h, valid());
  // No answer's head at all, then a head whose body stops.
  server.on("GET", "/api/oauth/usage", [](const RecordedRequest&, Reply& r) { r.stall(); });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_out(h).rfind("err:NETWORK:", 0), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));

  server.on("GET", "/api/oauth/usage", [](const RecordedRequest&, Reply& r) {
    r.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"five");
    r.stall();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_out(h).rfind("err:BAD_RESPONSE:", 0), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
}

}  // namespace
}  // namespace qv
