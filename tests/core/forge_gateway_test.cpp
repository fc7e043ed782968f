// The forge's gateway commands through the headless harness against a loopback fake gateway:
// request shape, failure texts, model lists and the key probe; output folders and
// reference images.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "forge/output.hpp"
#include "harness/client.hpp"
#include "support/fake_https.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using testing::FakeHttpsServer;
using testing::Harness;
using testing::RecordedRequest;
using testing::Reply;

// Points the harness at the fake server: commands append their paths to this base URL, so scripts
// have to be registered under /api/v1. The time-out travels as text in milliseconds, and a test
// that waits for it to expire passes a small value such as 1500.
std::map<std::string, std::string> gateway_env(const FakeHttpsServer& server, const std::string& timeout_ms = "60000") {
  return {{"QUORVALE_TEST_FORGE_BASE_URL", server.origin() + "/api/v1"},
          {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()},
          {"QUORVALE_TEST_FORGE_TIMEOUT_MS", timeout_ms}};
}

// The lambda copies status, body and headers, because the server runs the script later, when the
// arguments of this call are long gone.
testing::Script answer(int status, std::string body, testing::HeaderList headers = {}) {
  return [=](const RecordedRequest&, Reply& r) { r.send(status, headers, body); };
}

// An answer without "err" comes back as its full dump, so a failed comparison shows the unexpected
// success instead of an empty string.
std::string err(const json& a) { return a.value("err", std::string("<no error: ") + a.dump() + ">"); }

TEST(ForgeGateway, RequestShapeAndKeyChecks) {
  FakeHttpsServer server;
  server.on("GET", "/api/v1/key", answer(200, R"({"data":{}})"));
  server.on("GET", "/api/v1/models", answer(200, R"({"data":[]})"));
  Harness h(gateway_env(server));

  // Blank keys and keys that cannot go into a header send nothing.
  EXPECT_EQ(err(h.call("forge_probe_key", {{"apiKey", " \t\u3000"}})), "Missing API key");
  EXPECT_EQ(err(h.call("forge_list_models", {{"apiKey", ""}})), "Missing API key");
  // CR LF would end the header line and 0x7F is a control character. The text is compared only up
  // to the URL: rfind with position 0 can match at the start alone, so it works as a starts-with
  // test.
  for (std::string bad : {"k\r\nX: 1", "k\x7f"}) {
    EXPECT_EQ(err(h.call("forge_probe_key", {{"apiKey", bad}})).rfind("builder error for url (" + server.origin() + "/api/v1/key)", 0), 0u);
  }
  // Has to stay ahead of the first valid call. The indices into requests() further down also count
  // on the refused keys having left no entry.
  EXPECT_TRUE(server.requests().empty());

  // The blanks around the key are trimmed before it is sent; the "Bearer k" check on reqs[0]
  // proves it.
  EXPECT_TRUE(h.call("forge_probe_key", {{"apiKey", " k "}}).contains("ok"));
  // The filter is trimmed as well. A blank or null one, as in the two calls after this, drops the
  // query parameter altogether instead of sending it empty.
  EXPECT_EQ(h.call("forge_list_models", {{"apiKey", "k"}, {"outputModality", " image "}})["ok"], json::array());
  EXPECT_EQ(h.call("forge_list_models", {{"apiKey", "k"}, {"outputModality", "  "}})["ok"], json::array());
  EXPECT_EQ(h.call("forge_list_models", {{"apiKey", "k"}, {"outputModality", nullptr}})["ok"], json::array());
  // The filter goes out as the URL rules encode it.
  for (const char* filter : {"text image", "bild\u00e9", "a\"<>'b", "text#frag"})
    EXPECT_EQ(h.call("forge_list_models", {{"apiKey", "k"}, {"outputModality", filter}})["ok"], json::array()) << filter;

  // Requests are listed in the order of the calls: 0 is the probe, 1 the trimmed filter, 2 and 3
  // the blank and null filters, 4 to 7 the encoded ones. A call added above shifts the indices.
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 8u);
  EXPECT_EQ(reqs[4].target, "/api/v1/models?output_modalities=text%20image");
  // The accented letter is U+00E9, which is the two bytes C3 A9 in UTF-8, and each byte is escaped
  // separately.
  EXPECT_EQ(reqs[5].target, "/api/v1/models?output_modalities=bild%C3%A9");
  EXPECT_EQ(reqs[6].target, "/api/v1/models?output_modalities=a%22%3C%3E%27b");
  // A "#" starts the URL's fragment, which HTTP clients keep to themselves, so only "text" reaches
  // the gateway.
  EXPECT_EQ(reqs[7].target, "/api/v1/models?output_modalities=text");
  EXPECT_EQ(reqs[0].target, "/api/v1/key");
  // The name list is compared whole and in order, so one more default header fails here. The probe
  // goes without the X-Title that the model list sends.
  EXPECT_EQ(reqs[0].header_names(), (std::vector<std::string>{"Host", "Accept", "Authorization"}));
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer k");
  EXPECT_EQ(reqs[0].header("accept"), "*/*");
  EXPECT_EQ(reqs[1].target, "/api/v1/models?output_modalities=image");
  EXPECT_EQ(reqs[1].header_names(), (std::vector<std::string>{"Host", "Accept", "Authorization", "X-Title"}));
  EXPECT_EQ(reqs[1].header("x-title"), "Quorvale");
  EXPECT_EQ(reqs[2].target, "/api/v1/models");
  EXPECT_EQ(reqs[3].target, "/api/v1/models");
}

TEST(ForgeGateway, FailedAnswersReadAsTheGatewaySaysThem) {
  FakeHttpsServer server;
  Harness h(gateway_env(server));
  const std::string html = "<html><body>Bad gateway</body></html>";
  // One failed answer and the exact text the command must report for it. Only the 429 rows use the
  // headers, for Retry-After.
  struct Case {
    const char* command;
    int status;
    std::string body;
    testing::HeaderList headers;
    std::string want;
  };
  std::vector<Case> cases = {
      {"forge_list_models", 401, R"({"error":{"message":"nope"}})", {}, "Invalid API key"},
      {"forge_list_video_models", 401, "", {}, "Invalid API key"},
      {"forge_probe_key", 401, html, {}, "Invalid API key"},
      {"forge_probe_key", 403, R"({"error":{"message":"Forbidden key"}})", {}, "Forbidden key"},
      {"forge_probe_key", 402, R"({"error":{"message":"Out of credit"}})", {}, "Out of credit (insufficient credits)"},
      {"forge_probe_key", 402, html, {}, "OpenRouter error 402 (insufficient credits)"},
      // Never an empty text, never one cut short or acting on a terminal.
      {"forge_probe_key", 402, R"({"error":{"message":""}})", {}, "OpenRouter error 402 (insufficient credits)"},
      {"forge_probe_key", 500, R"({"error":{"message":"\u0000"}})", {}, "\\u0000"},
      {"forge_probe_key", 500, R"({"error":{"message":"bad\u0000key \u001b[31mred\u0085\r\n"}})", {}, "bad\\u0000key \\u001B[31mred\\u0085\\u000D\\u000A"},
      {"forge_probe_key", 500, "{\"error\":{\"message\":\"caf\xC3\xA9 \xFF\"}}", {}, "caf\xC3\xA9 \xEF\xBF\xBD"},
      {"forge_probe_key", 429, R"({"error":{"message":"Slow"}})", {{"Retry-After", "30"}}, "Slow (rate limited \u2014 retry after 30s)"},
      {"forge_probe_key", 429, R"({"error":{"message":"Slow"}})", {{"Retry-After", ""}}, "Slow (rate limited \u2014 retry after s)"},
      {"forge_probe_key", 429, R"({"error":{"message":"Slow"}})", {{"Retry-After", "3\x01"}}, "Slow"},
      {"forge_probe_key", 429, R"({"error":{"message":"Slow"}})", {}, "Slow"},
      {"forge_probe_key", 500, R"({"error":"text"})", {}, "OpenRouter error 500"},
      {"forge_probe_key", 500, R"({"message":"top"})", {}, "OpenRouter error 500"},
      {"forge_probe_key", 500, R"({"error":{"message":5}})", {}, "OpenRouter error 500"},
      {"forge_probe_key", 500, R"({"error":{"message":"x"}} trailing)", {}, "OpenRouter error 500"},
      {"forge_probe_key", 200, "not json", {}, "error decoding response body for url (" + server.origin() + "/api/v1/key)"},
  };
  for (const auto& c : cases) {
    // Any command other than the first two falls through to the video path, so a case for a
    // further command needs its own branch here.
    const char* path = std::string(c.command) == "forge_probe_key" ? "/api/v1/key"
                       : std::string(c.command) == "forge_list_models" ? "/api/v1/models"
                                                                       : "/api/v1/videos/models";
    // Each round registers the same few paths again and relies on the newest script being the one
    // that answers.
    server.on("GET", path, answer(c.status, c.body, c.headers));
    EXPECT_EQ(err(h.call(c.command, {{"apiKey", "k"}})), c.want) << c.command << " " << c.status << " " << c.body;
  }
}

TEST(ForgeGateway, ModelListsMapTheGatewaysItems) {
  FakeHttpsServer server;
  Harness h(gateway_env(server));
  // Seven items go in and four come out: those without a string "id" are dropped, while the second
  // "m1" stays, since duplicates are not merged.
  server.on("GET", "/api/v1/models", answer(200, R"({"data":[
      {"id":"m1"},
      {"id":7},"abc",{"name":"no id"},
      {"id":"m2","name":"","description":"d","architecture":{"input_modalities":["text",null,"image"]},
       "pricing":{"prompt":"0.5","completion":0.5,"image":"x","request":null},"supported_voices":["alloy",3,"echo"]},
      {"id":"m1","supported_voices":[],"pricing":"free","architecture":[]},
      {"id":"m3","supported_voices":"alloy","name":null}]})"));
  // The ordered call keeps members as the program wrote them, so the dumps below also pin their
  // order. Plain nlohmann::json would sort them by name.
  ojson models = h.call_ordered("forge_list_models", {{"apiKey", "k"}})["ok"];
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0].dump(),
            R"({"id":"m1","name":"m1","description":null,"inputModalities":[],"outputModalities":[],"pricingPrompt":null,)"
            R"("pricingCompletion":null,"pricingImage":null,"pricingRequest":null,"pricingAudio":null,"supportedVoices":null})");
  // An empty name is kept; only a missing or null one falls back to the id. Prices count only as
  // strings, so the number 0.5 becomes null, and entries that are not strings fall out of the
  // lists.
  EXPECT_EQ(models[1].dump(),
            R"({"id":"m2","name":"","description":"d","inputModalities":["text","image"],"outputModalities":[],"pricingPrompt":"0.5",)"
            R"("pricingCompletion":null,"pricingImage":"x","pricingRequest":null,"pricingAudio":null,"supportedVoices":["alloy","echo"]})");
  // An empty voice list stays an empty list, while a missing one, or one of the wrong type as in
  // models[3], reads as null. Callers can tell "no voices" from "not stated".
  EXPECT_EQ(models[2]["supportedVoices"], ojson::array());
  EXPECT_EQ(models[2]["pricingPrompt"], nullptr);
  EXPECT_EQ(models[3]["supportedVoices"], nullptr);
  EXPECT_EQ(models[3]["name"], "m3");

  // Valid JSON without a "data" array is an empty list, not a failure. Both list commands have to
  // agree on this.
  for (std::string body : {R"({"data":{}})", R"({"models":[]})", "[]", R"("text")", R"({"data":null})"}) {
    server.on("GET", "/api/v1/models", answer(200, body));
    server.on("GET", "/api/v1/videos/models", answer(200, body));
    EXPECT_EQ(h.call("forge_list_models", {{"apiKey", "k"}})["ok"], json::array()) << body;
    EXPECT_EQ(h.call("forge_list_video_models", {{"apiKey", "k"}})["ok"], json::array()) << body;
  }

  // Of the durations only 5 and 10 survive: "10" is a string, 8.5 and 1e1 parse as floating point,
  // -4 is negative, and 4294967296 is 2^32, one more than 32 unsigned bits hold.
  server.on("GET", "/api/v1/videos/models", answer(200, R"({"data":[
      {"id":"clip"},
      {"id":"v2","name":"Video","supported_resolutions":["720p",1080,"1080p"],"supported_durations":[5,"10",8.5,-4,10,1e1,4294967296],
       "supported_aspect_ratios":["16:9"],"supported_frame_images":["first_frame",null],"generate_audio":true,
       "pricing_skus":{"b":"0.10","a":0.05,"c":null,"d":true,"e":{"x":[1]}}},
      {"id":"v3","generate_audio":"true","pricing_skus":[]},
      {"id":"v4","generate_audio":1}]})"));
  ojson videos = h.call_ordered("forge_list_video_models", {{"apiKey", "k"}})["ok"];
  ASSERT_EQ(videos.size(), 4u);
  EXPECT_EQ(videos[0].dump(),
            R"({"id":"clip","name":"clip","supportedResolutions":[],"supportedDurations":[],"supportedAspectRatios":[],)"
            R"("supportedFrameImages":[],"generateAudio":false,"pricingSkus":{}})");
  // Unlike model prices, SKU prices of other types are turned into text: 0.05 becomes "0.05", true
  // becomes "true" and an object its compact JSON. Null entries are dropped and the keys come out
  // sorted, although "b" arrived first.
  EXPECT_EQ(videos[1].dump(),
            R"({"id":"v2","name":"Video","supportedResolutions":["720p","1080p"],"supportedDurations":[5,10],)"
            R"("supportedAspectRatios":["16:9"],"supportedFrameImages":["first_frame"],"generateAudio":true,)"
            R"("pricingSkus":{"a":"0.05","b":"0.10","d":"true","e":"{\"x\":[1]}"}})");
  // Only the JSON value true switches audio on; neither the string "true" nor the number 1 does.
  EXPECT_EQ(videos[2]["generateAudio"], false);
  EXPECT_EQ(videos[2]["pricingSkus"], ojson::object());
  EXPECT_EQ(videos[3]["generateAudio"], false);
}

TEST(ForgeGateway, KeyProbeReadsDataOrTheTopLevel) {
  FakeHttpsServer server;
  Harness h(gateway_env(server));
  // What the probe answers when it finds no usable field. "ok" is still true, because the 200
  // status alone shows that the key works.
  const std::string nulls = R"({"ok":true,"label":null,"usage":null,"limit":null,"limitRemaining":null,"isFreeTier":false})";
  struct Case {
    std::string body, want;
  };
  // A "data" member decides as soon as it is present, even when null: {"data":null,"label":"top"}
  // gives no label. The top level is read only when "data" is absent. Fields of the wrong type
  // read as null, or as false for the free tier.
  std::vector<Case> cases = {
      {R"({"data":{"label":"main","usage":1.5,"limit":10,"limit_remaining":8.5,"is_free_tier":true}})",
       R"({"ok":true,"label":"main","usage":1.5,"limit":10.0,"limitRemaining":8.5,"isFreeTier":true})"},
      {R"({"data":{"label":"x","usage":0,"limit":null}})",
       R"({"ok":true,"label":"x","usage":0.0,"limit":null,"limitRemaining":null,"isFreeTier":false})"},
      {R"({"label":"top","usage":-2})", R"({"ok":true,"label":"top","usage":-2.0,"limit":null,"limitRemaining":null,"isFreeTier":false})"},
      {R"({"data":null,"label":"top"})", nulls},
      {R"({"data":"text"})", nulls},
      {R"({"data":[]})", nulls},
      {"[1]", nulls},
      {R"({"data":{"label":5,"is_free_tier":"true","usage":"3"}})", nulls},
  };
  for (const auto& c : cases) {
    server.on("GET", "/api/v1/key", answer(200, c.body));
    // Compared as text because nlohmann::json treats 10 and 10.0 as equal, and the amounts must
    // come out as floating point.
    EXPECT_EQ(h.call_ordered("forge_probe_key", {{"apiKey", "k"}})["ok"].dump(), c.want) << c.body;
  }
}

TEST(ForgeGateway, RedirectsNeverCarryTheKeyAway) {
  FakeHttpsServer server, other;
  other.on("GET", "/api/v1/key", answer(200, R"({"data":{"label":"other"}})"));
  Harness h(gateway_env(server));
  // The second server differs only in its port, which is enough to make it another origin.
  server.on("GET", "/api/v1/key", answer(307, "", {{"Location", other.origin() + "/api/v1/key"}}));
  // The label comes from the second server, so the redirect really was followed. Without this the
  // missing header below would prove nothing.
  EXPECT_EQ(h.call("forge_probe_key", {{"apiKey", "secret"}})["ok"]["label"], "other");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("authorization"), std::nullopt);

  // A redirect from https down to plain http is refused before anything is sent, so the other
  // server's count stays at one.
  server.on("GET", "/api/v1/key", answer(302, "", {{"Location", "http://127.0.0.1:" + std::to_string(other.port()) + "/api/v1/key"}}));
  EXPECT_EQ(err(h.call("forge_probe_key", {{"apiKey", "secret"}})).rfind("error following redirect for url (", 0), 0u);
  EXPECT_EQ(other.requests().size(), 1u);

  // The probe path leads to /r0 and each /rN to the next, up to /r10 pointing at /r11: twelve
  // redirects in all. The client has to give up somewhere along the chain.
  for (int i = 0; i < 11; ++i) server.on("GET", "/r" + std::to_string(i), answer(302, "", {{"Location", "/r" + std::to_string(i + 1)}}));
  server.on("GET", "/api/v1/key", answer(302, "", {{"Location", "/r0"}}));
  EXPECT_EQ(err(h.call("forge_probe_key", {{"apiKey", "secret"}})).rfind("error following redirect for url (", 0), 0u);
}

TEST(ForgeGateway, TransportFailuresNameTheirKindAndUrl) {
  FakeHttpsServer server;
  server.on("GET", "/api/v1/models", [](const RecordedRequest&, Reply& r) {
    // Promises 100 bytes, sends 8 and goes silent, so only the client's 1500 ms time-out can end
    // the call.
    r.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":");
    r.stall();
  });
  server.on("GET", "/api/v1/videos/models", [](const RecordedRequest&, Reply& r) {
    // The status line arrives complete but the body breaks off after one of 100 bytes. There is no
    // message to read, so the text falls back to the status.
    r.write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\n{");
    r.close();
  });
  Harness h(gateway_env(server, "1500"));
  EXPECT_EQ(err(h.call("forge_list_models", {{"apiKey", "k"}})), "request or response body error for url (" + server.origin() + "/api/v1/models)");
  // A failed answer whose body breaks off is still that failure.
  EXPECT_EQ(err(h.call("forge_list_video_models", {{"apiKey", "k"}})), "OpenRouter error 500");
  // Copied while the server still runs, because the expected text needs its address after stop().
  std::string origin = server.origin();
  server.stop();
  EXPECT_EQ(err(h.call("forge_probe_key", {{"apiKey", "k"}})), "error sending request for url (" + origin + "/api/v1/key)");
}

TEST(ForgeOutput, ResolveDirCreatesNothing) {
  // TEMP is not among the variables given here, and one case below relies on %TEMP% staying
  // unresolved.
  Harness h({{"APPDATA", "/data/roaming"}, {"USERPROFILE", "/home/u"}});
  const std::string fallback = (h.home() / ".local/share/com.quorvaleapp.quorvale/forge").string();
  struct Case {
    std::string out_dir, want;
  };
  // Only the exact names %APPDATA% and %USERPROFILE% are replaced. Any "%" left over sends the
  // whole path to the fallback, even in "/x/100%". The value goes in as it is, so "/d/" +
  // "/home/u" + "/x" keeps its double slash.
  std::vector<Case> cases = {
      {"  ", fallback},
      {"", fallback},
      {"%APPDATA%/clips", "/data/roaming/clips"},
      {"/d/%USERPROFILE%/x", "/d//home/u/x"},
      {"%APPDATA%%USERPROFILE%", "/data/roaming/home/u"},
      {"%TEMP%/x", fallback},
      {"%appdata%/x", fallback},
      {"/x/100%", fallback},
      {" out ", "out"},
      {"/abs/dir", "/abs/dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.call("forge_resolve_dir", {{"outDir", c.out_dir}})["ok"], c.want) << c.out_dir;
  // Two dots are refused wherever they stand, even inside a name such as "a..b", and before any
  // fallback is considered.
  for (std::string bad : {"a..b", "/m/../out", "%APPDATA%/..", ".."})
    EXPECT_EQ(err(h.call("forge_resolve_dir", {{"outDir", bad}})), "Invalid output directory") << bad;
  EXPECT_FALSE(fs::exists(fallback));
  EXPECT_FALSE(fs::exists(h.home() / "out"));
}

TEST(ForgeOutput, ImageDataUrl) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/quorvale-forge-img-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  auto write = [&](const std::string& name, std::size_t size, char fill = 'a') {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, fill);
    return (dir / name).string();
  };
  // A call that does not throw yields a marker text, so an unexpected success fails the comparison
  // visibly.
  auto failure = [](const std::string& path) {
    try {
      forge::image_data_url(path);
      return std::string("<no failure>");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(forge::image_data_url(write("a.JPG", 3)), "data:image/jpeg;base64,YWFh");
  // The type is taken from the text after the last dot of the name. std::filesystem would report
  // no extension for ".png", so path::extension() cannot stand in for this rule.
  EXPECT_EQ(forge::image_data_url(write(".png", 1)), "data:image/png;base64,YQ==");
  EXPECT_EQ(forge::image_data_url(write("b.jpeg", 0)), "data:image/jpeg;base64,");
  std::string txt = write("c.jpeg.txt", 1);
  EXPECT_EQ(failure(txt), "Unsupported reference image type: " + txt);
  // This file does not exist, yet the complaint is about its type: the extension is checked before
  // the disk is touched.
  EXPECT_EQ(failure((dir / "noext").string()), "Unsupported reference image type: " + (dir / "noext").string());
  std::string missing = (dir / "gone.webp").string();
  EXPECT_EQ(failure(missing), "Failed to read " + missing + ": No such file or directory (os error 2)");
  // Opening a pipe for reading normally waits for a writer, so an image path that names one must
  // fail instead of hanging the command.
  ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
  EXPECT_EQ(failure((dir / "pipe.gif").string()).rfind("Failed to read " + (dir / "pipe.gif").string() + ": ", 0), 0u);

  // Exactly 32 MiB is still accepted. Base64 turns each started group of 3 bytes into 4
  // characters: 33,554,432 bytes make 11,184,811 groups, hence 44,739,244 characters. One byte
  // more is refused.
  std::string exact = write("big.png", 33'554'432);
  EXPECT_EQ(forge::image_data_url(exact).size(), std::string("data:image/png;base64,").size() + 44'739'244);
  EXPECT_EQ(failure(write("bigger.png", 33'554'433)), "Reference image too large (max 32 MB)");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
