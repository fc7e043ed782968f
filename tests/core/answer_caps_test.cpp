// Every answer from outside is bounded: JSON answers are refused past their cap, large
// bodies go to files with a cap, whether the body announces its length, comes chunked or
// simply never ends. The harness's peak memory is printed for each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/client.hpp"
#include "platform/http.hpp"
#include "support/fake_https.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::FakeHttpsServer;
using testing::Harness;
using testing::RecordedRequest;
using testing::Reply;

enum class Framing { Length, Chunked, UntilClose };

// A body that never ends (or announces `length` bytes and keeps sending), in 64 KiB pieces.
testing::Script endless(Framing framing, int status = 200, std::uint64_t length = 1ull << 40) {
  return [=](const RecordedRequest&, Reply& r) {
    const std::string piece(64 * 1024, ' ');
    if (framing == Framing::Chunked) {
      r.begin_chunked(status, {{"Content-Type", "application/json"}});
      if (!r.chunk("[")) return;
      while (r.chunk(piece)) {
      }
      return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n";
    head += framing == Framing::Length ? "Content-Length: " + std::to_string(length) + "\r\n" : "Connection: close\r\n";
    if (!r.write(head + "\r\n[")) return;
    while (r.write(piece)) {
    }
    r.close();
  };
}

// A figure of /proc/<pid>/status ("VmHWM", "VmRSS"), in MiB.
double status_mib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}
// Peak resident memory of a process, in MiB.
double peak_mib(pid_t pid) { return status_mib(pid, "VmHWM"); }

std::string err(const json& a) { return a.value("err", std::string("<no error: ") + a.dump() + ">"); }

json call(Harness& h, const std::string& cmd, const json& args) {
  static int n = 0;
  const json id = "cap-" + std::to_string(++n);
  h.send({{"id", id}, {"cmd", cmd}, {"args", args}});
  return h.answer(id, std::chrono::seconds(120));
}

TEST(AnswerCaps, GatewayAnswers) {
  FakeHttpsServer server;
  Harness h({{"QUORVALE_TEST_FORGE_BASE_URL", server.origin() + "/api/v1"},
             {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()},
             {"QUORVALE_TEST_FORGE_TIMEOUT_MS", "120000"}});
  const fs::path out = h.home() / "out";
  const std::string body_error = "request or response body error for url (" + server.origin() + "/api/v1";
  struct Case {
    const char* command;
    const char* method;
    const char* path;
    Framing framing;
    int status;
    std::uint64_t length;
    std::string want;
  } cases[] = {
      {"forge_probe_key", "GET", "/key", Framing::Chunked, 200, 0, body_error + "/key)"},
      {"forge_probe_key", "GET", "/key", Framing::UntilClose, 200, 0, body_error + "/key)"},
      {"forge_probe_key", "GET", "/key", Framing::Length, 200, (1u << 20) + 1, body_error + "/key)"},
      {"forge_list_models", "GET", "/models", Framing::Chunked, 200, 0, body_error + "/models)"},
      {"forge_list_models", "GET", "/models", Framing::Length, 200, (16u << 20) + 1, body_error + "/models)"},
      // A failure's body past its cap reads as no words at all.
      {"forge_probe_key", "GET", "/key", Framing::Chunked, 500, 0, "OpenRouter error 500"},
      {"forge_generate_music", "POST", "/chat/completions", Framing::Chunked, 503, 0, "OpenRouter error 503"},
      // Files: refused by their announced length before anything is written.
      {"forge_generate_tts", "POST", "/audio/speech", Framing::Length, 200, (256u << 20) + 1, body_error + "/audio/speech)"},
      {"forge_download_video", "GET", "/videos/j1/content", Framing::Length, 200, (2ull << 30) + 1,
       body_error + "/videos/j1/content?index=0)"},
  };
  const json args = {{"apiKey", "k"},   {"model", "m"},   {"input", "hello"}, {"prompt", "p"},
                     {"jobId", "j1"},   {"index", 0},     {"outDir", out.string()}};
  for (const auto& c : cases) {
    server.on(c.method, std::string("/api/v1") + c.path, endless(c.framing, c.status, c.length));
    EXPECT_EQ(err(call(h, c.command, args)), c.want) << c.command << " " << static_cast<int>(c.framing) << " " << c.status;
    std::printf("%s (%s, status %d): peak %.0f MiB\n", c.command,
                c.framing == Framing::Chunked ? "chunked" : c.framing == Framing::Length ? "length" : "until close", c.status,
                peak_mib(h.pid()));
  }
  EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
}

TEST(AnswerCaps, UsageAndUpdateFeed) {
  FakeHttpsServer server;
  Harness h({{"QUORVALE_TEST_CLAUDE_USAGE_URL", server.origin()},
             {"QUORVALE_TEST_UPDATE_ENDPOINT", server.origin() + "/latest.json"},
             {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()}});
  fs::create_directories(h.home() / ".claude");
  std::ofstream(h.home() / ".claude" / ".credentials.json") << R"({"claudeAiOauth":{"accessToken":"t"}})";

  for (Framing f : {Framing::Chunked, Framing::Length}) {
    server.on("GET", "/api/oauth/usage", endless(f, 200, (1u << 20) + 1));
    EXPECT_EQ(err(call(h, "get_claude_usage", json::object())), "BAD_RESPONSE:body longer than 1048576 bytes");
    server.on("GET", "/latest.json", endless(f, 200, (1u << 20) + 1));
    EXPECT_EQ(err(call(h, "check_for_update", json::object())),
              "request or response body error for url (" + server.origin() + "/latest.json)");
    std::printf("usage and manifest (%s): peak %.0f MiB\n", f == Framing::Chunked ? "chunked" : "length", peak_mib(h.pid()));
  }

  // The package: streamed to a file of its own up to 512 MiB, by its length or as it comes.
  const json manifest = {{"version", "9.0.0"},
                         {"platforms", {{"linux-x86_64", {{"url", server.origin() + "/pkg"}, {"signature", "s"}}}}}};
  server.on("GET", "/latest.json", [&](const RecordedRequest&, Reply& r) { r.json(200, manifest.dump()); });
  for (Framing f : {Framing::Length, Framing::Chunked}) {
    server.on("GET", "/pkg", endless(f, 200, (512ull << 20) + 1));
    EXPECT_EQ(err(call(h, "install_update", json::object())), "the update package is larger than 512 MiB");
    std::printf("update package (%s): peak %.0f MiB\n", f == Framing::Chunked ? "chunked" : "length", peak_mib(h.pid()));
  }
  EXPECT_EQ(h.call("get_app_version")["ok"], "2.7.0");
}

// Many large answers at once hold one budget of memory between them, not one cap each:
// endless music streams are refused once nobody can make room, and valid large images wait
// for one another and are all written.
TEST(AnswerCaps, ManyLargeAnswersAtOnceShareOneBudget) {
  constexpr int kStreams = 16;
  constexpr int kImages = 2;
  FakeHttpsServer server;
  Harness h({{"QUORVALE_TEST_FORGE_BASE_URL", server.origin() + "/api/v1"},
             {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()},
             {"QUORVALE_TEST_FORGE_TIMEOUT_MS", "600000"}});
  const fs::path out = h.home() / "out";

  // An image answer of 63 MiB of base64 (zero bytes once decoded).
  std::string image = R"({"data":[{"b64_json":")";
  image.append(63u << 20, 'A');
  image += R"("}]})";
  server.on("POST", "/api/v1/images", [&](const RecordedRequest&, Reply& r) { r.json(200, image); });
  // A music stream that never ends: 64 KiB of audio text per event.
  server.on("POST", "/api/v1/chat/completions", [](const RecordedRequest&, Reply& r) {
    const std::string event = R"(data: {"choices":[{"delta":{"audio":{"data":")" + std::string(64 * 1024, 'A') + "\"}}}]}\n\n";
    r.begin_chunked(200, {{"Content-Type", "text/event-stream"}});
    while (r.chunk(event)) {
    }
  });

  // The gateway's client is built and the harness settled before the baseline is read.
  server.on("GET", "/api/v1/key", [](const RecordedRequest&, Reply& r) { r.json(200, R"({"data":{}})"); });
  ASSERT_TRUE(call(h, "forge_probe_key", {{"apiKey", "k"}}).contains("ok"));
  const double base = status_mib(h.pid(), "VmRSS");

  const json args = {{"apiKey", "k"}, {"model", "m"}, {"prompt", "p"}, {"inputImages", json::array()}, {"outDir", out.string()}};
  for (int i = 0; i < kStreams; ++i) h.send({{"id", "music-" + std::to_string(i)}, {"cmd", "forge_generate_music"}, {"args", args}});
  for (int i = 0; i < kImages; ++i) h.send({{"id", "image-" + std::to_string(i)}, {"cmd", "forge_generate_image"}, {"args", args}});

  const std::string body_error = "request or response body error for url (" + server.origin() + "/api/v1/chat/completions)";
  const std::set<std::string> refused = {body_error, "Audio response exceeded the size limit"};
  for (int i = 0; i < kStreams; ++i) {
    const json a = h.answer("music-" + std::to_string(i), std::chrono::seconds(280));
    EXPECT_TRUE(refused.count(err(a))) << a.dump();
  }
  for (int i = 0; i < kImages; ++i) {
    const json a = h.answer("image-" + std::to_string(i), std::chrono::seconds(280));
    ASSERT_TRUE(a.contains("ok")) << a.dump();
    EXPECT_EQ(fs::file_size(a["ok"][0].get<std::string>()), (63u << 20) / 4 * 3);
  }

  const double peak = peak_mib(h.pid());
  std::printf("%d endless music streams and %d images of 63 MiB at once: RSS %.0f MiB before, peak %.0f MiB (+%.0f MiB), "
              "budget %llu MiB\n",
              kStreams, kImages, base, peak, peak - base, static_cast<unsigned long long>(http::kAnswerBudget >> 20));
  // Each would take about 100 MiB (a stream) or 200 MiB (an image) alone; the budget, what a
  // parse briefly takes beyond its count and the allocator's freed pages (a sanitizer's
  // quarantine among them) stay under this.
  EXPECT_LT(peak - base, 4.0 * (http::kAnswerBudget >> 20));
}

}  // namespace
}  // namespace qv
