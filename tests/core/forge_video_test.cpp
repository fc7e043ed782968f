// Video jobs through the headless harness against a loopback fake gateway, and the agents'
// request files on a real file system.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <regex>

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

// The server has to be constructed before the harness, because its origin and CA file are read
// here and handed over as environment entries.
std::map<std::string, std::string> gateway_env(const FakeHttpsServer& server) {
  return {{"QUORVALE_TEST_FORGE_BASE_URL", server.origin() + "/api/v1"},
          {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()},
          {"QUORVALE_TEST_FORGE_TIMEOUT_MS", "60000"}};
}

// The lambda captures by copy, so status and body outlive this call and the same reply can be sent
// for as many requests as arrive, whatever they contain.
testing::Script answer(int status, std::string body) {
  return [=](const RecordedRequest&, Reply& r) { r.send(status, {}, body); };
}

// The base is taken by value, so a test can derive many argument sets from one object without
// changing it. Only top-level keys are replaced, and a null change is stored as null rather than
// removing the key.
json with(json base, const json& changes) {
  base.update(changes);
  return base;
}

// An answer without "err" yields its own dump instead of throwing, so an unexpected success shows
// up as a readable text mismatch.
std::string err(const json& a) { return a.value("err", std::string("<no error: ") + a.dump() + ">"); }

// A file that cannot be opened reads as an empty string, so comparing with "" does not by itself
// prove that the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ForgeVideo, Submit) {
  FakeHttpsServer server;
  server.on("POST", "/api/v1/videos", answer(200, R"({"id":"job_1","status":"queued"})"));
  Harness h(gateway_env(server));
  const std::string first = (h.home() / "first.png").string(), last = (h.home() / "last.JPG").string();
  // One byte per file keeps the expected base64 short: "A" (0x41) becomes QQ== and "B" (0x42)
  // becomes Qg==.
  std::ofstream(first) << "A";
  std::ofstream(last) << "B";
  json base = {{"apiKey", " k "}, {"model", "veo"}, {"prompt", " a fox "}, {"frameImagePaths", json::array()}, {"frameTypes", json::array()}};

  // Two paths against one type: the lists are paired by position, so their lengths must agree.
  EXPECT_EQ(err(h.call("forge_submit_video", with(base, {{"frameImagePaths", {first, last}}, {"frameTypes", {"first_frame"}}}))),
            "frame image / type length mismatch");
  // The second path is judged by its extension: the answer is about the image type, not about a
  // file that cannot be read.
  EXPECT_EQ(err(h.call("forge_submit_video", with(base, {{"frameImagePaths", {first, "/x/y.tiff"}}, {"frameTypes", {"a", "b"}}}))),
            "Unsupported reference image type: /x/y.tiff");
  // A prompt of blanks counts as empty, although a prompt with other text is later sent with its
  // surrounding blanks intact.
  EXPECT_EQ(err(h.call("forge_submit_video", with(base, {{"prompt", "  "}}))), "Prompt is empty");
  EXPECT_EQ(err(h.call("forge_submit_video", with(base, {{"seed", 1.5}}))),
            "invalid args `seed` for command `forge_submit_video`: invalid type: floating point `1.5`, expected i64");
  // This is 2^63, one above the largest i64. The unsigned literal keeps it an integer in the
  // request, so the complaint is about the value, whereas 1.5 above is refused for its type.
  EXPECT_EQ(err(h.call("forge_submit_video", with(base, {{"seed", 9223372036854775808ull}}))),
            "invalid args `seed` for command `forge_submit_video`: invalid value: integer `9223372036854775808`, expected i64");
  // All five refusals must happen before anything is sent to the gateway.
  EXPECT_TRUE(server.requests().empty());

  EXPECT_EQ(h.call("forge_submit_video", base)["ok"], "job_1");
  // Zero, false and a negative seed are real values and must be forwarded, not mistaken for absent
  // ones. A resolution with text keeps its blanks, while an aspect ratio made only of blanks is
  // dropped.
  EXPECT_EQ(h.call("forge_submit_video", with(base, {{"seed", -1}, {"duration", 0}, {"generateAudio", false}, {"resolution", " 720p "},
                                                     {"aspectRatio", "  "}}))["ok"],
            "job_1");
  // A null seed and a blank resolution must both vanish from the body.
  EXPECT_EQ(h.call("forge_submit_video", with(base, {{"seed", nullptr}, {"resolution", " "}, {"aspectRatio", "16:9"},
                                                     {"frameImagePaths", {first, last}}, {"frameTypes", {"first_frame", "last_frame"}}}))["ok"],
            "job_1");
  auto reqs = server.requests();
  // The checks below index the first three requests, so a different count has to stop the test
  // here.
  ASSERT_EQ(reqs.size(), 3u);
  // Bodies are compared as exact text, which also proves that unset options and empty frame lists
  // add no keys. The API key, unlike the prompt, is trimmed: " k " arrives as "Bearer k".
  EXPECT_EQ(reqs[0].body, R"({"model":"veo","prompt":" a fox "})");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer k");
  EXPECT_EQ(reqs[1].body, R"({"duration":0,"generate_audio":false,"model":"veo","prompt":" a fox ","resolution":" 720p ","seed":-1})");
  // Each path keeps the type at its own position, and the upper-case .JPG still maps to
  // image/jpeg.
  EXPECT_EQ(reqs[2].body, R"({"aspect_ratio":"16:9","frame_images":[)"
                          R"({"frame_type":"first_frame","image_url":{"url":"data:image/png;base64,QQ=="},"type":"image_url"},)"
                          R"({"frame_type":"last_frame","image_url":{"url":"data:image/jpeg;base64,Qg=="},"type":"image_url"}],)"
                          R"("model":"veo","prompt":" a fox "})");

  // With status 200 only a string id counts, even an empty one. A number, a top-level array or an
  // error object all give the same missing-id text, and the gateway's own message is not passed
  // on.
  for (auto [body, want] : std::vector<std::pair<std::string, json>>{
           {R"({"id":""})", json{{"ok", ""}}},
           {R"({"id":5})", json{{"err", "Video job response missing id"}}},
           {R"(["job_1"])", json{{"err", "Video job response missing id"}}},
           {R"({"error":{"message":"bad model"}})", json{{"err", "Video job response missing id"}}}}) {
    // Registering the same route again replaces its reply for the next call.
    server.on("POST", "/api/v1/videos", answer(200, body));
    json a = h.call("forge_submit_video", base);
    // The harness adds its own request id to the answer; it has to go before the whole object can
    // be compared.
    a.erase("id");
    EXPECT_EQ(a, want) << body;
  }
  // With an error status, unlike the 200 case above, the gateway's message becomes the error text.
  server.on("POST", "/api/v1/videos", answer(400, R"({"error":{"message":"bad model"}})"));
  EXPECT_EQ(err(h.call("forge_submit_video", base)), "bad model");
}

TEST(ForgeVideo, PollAndDownload) {
  FakeHttpsServer server;
  Harness h(gateway_env(server));
  // The id becomes part of the URL path, so dots, slashes, blanks, non-ASCII bytes and the empty
  // string are refused. A trailing blank is not trimmed away either. Letters, digits, hyphen and
  // underscore pass, as Job-1_x shows below.
  for (std::string bad : {"a.b", "a b", "\xC3\xA9", "", "job_1 ", "../x"}) {
    EXPECT_EQ(err(h.call("forge_poll_video", {{"apiKey", "k"}, {"jobId", bad}})), "Invalid job id") << bad;
    EXPECT_EQ(err(h.call("forge_download_video", {{"apiKey", "k"}, {"jobId", bad}, {"index", 0}, {"outDir", ""}})), "Invalid job id");
  }
  // Both the key and the job id are bad here, and the key's error is the one reported, which fixes
  // the order of the checks.
  EXPECT_EQ(err(h.call("forge_download_video", {{"apiKey", " "}, {"jobId", "a b"}, {"index", 0}, {"outDir", ""}})), "Missing API key");
  EXPECT_TRUE(server.requests().empty());

  struct Case {
    std::string body, want;
  };
  // Polling tolerates odd replies instead of failing. Non-string URLs are skipped with the order
  // kept, so ["u1",3,null,"u2"] gives u1 and u2. A missing or non-string status becomes "unknown",
  // but an empty one stays empty. Cost must be a number and comes out as floating point (2 gives
  // 2.0), and the error may be a plain string or an object with a message.
  std::vector<Case> cases = {
      {R"({"status":"failed","error":{"message":"nsfw"},"usage":{"cost":2},"unsigned_urls":["u1",3,null,"u2"]})",
       R"({"status":"failed","urls":["u1","u2"],"cost":2.0,"error":"nsfw"})"},
      {"[1,2]", R"({"status":"unknown","urls":[],"cost":null,"error":null})"},
      {R"({"status":"","error":"quota","usage":{"cost":"1"},"unsigned_urls":"u1"})", R"({"status":"","urls":[],"cost":null,"error":"quota"})"},
      {R"({"status":3,"error":null,"usage":{}})", R"({"status":"unknown","urls":[],"cost":null,"error":null})"},
      {R"({"status":"completed","error":{"code":1},"usage":{"cost":0.25}})", R"({"status":"completed","urls":[],"cost":0.25,"error":null})"},
  };
  for (const auto& c : cases) {
    server.on("GET", "/api/v1/videos/Job-1_x", answer(200, c.body));
    // The ordered variant keeps the keys as the command wrote them, so the dump can be compared
    // with literal text, key order included.
    EXPECT_EQ(h.call_ordered("forge_poll_video", {{"apiKey", "k"}, {"jobId", "Job-1_x"}})["ok"].dump(), c.want) << c.body;
  }

  const fs::path out = h.home() / "videos";
  // The explicit length of 12 is needed because the data starts with NUL bytes, which would
  // otherwise end the string at once. The literal is split after \x18 because the f that follows
  // is a hex digit and would be read as part of the escape.
  const std::string video("\x00\x00\x00\x18" "ftypmp42", 12);
  server.on("GET", "/api/v1/videos/job_1/content", [&](const RecordedRequest& q, Reply& r) {
    r.send(200, {{"Content-Type", "video/mp4"}}, q.target.find("index=7") != std::string::npos ? "" : video);
  });
  json a = h.call("forge_download_video", {{"apiKey", "k"}, {"jobId", "job_1"}, {"index", 0}, {"outDir", out.string()}});
  ASSERT_TRUE(a.contains("ok")) << a;
  // The middle number differs from run to run and is left open; the last one is the requested
  // index.
  EXPECT_TRUE(std::regex_match(a["ok"].get<std::string>(), std::regex(out.string() + "/forge-video-[0-9]+-0\\.mp4")));
  EXPECT_EQ(read_file(a["ok"].get<std::string>()), video);
  EXPECT_EQ(server.requests().back().target, "/api/v1/videos/job_1/content?index=0");

  // The largest 32-bit unsigned index must reach both the query and the file name without wrapping
  // or turning negative.
  json big = h.call("forge_download_video", {{"apiKey", "k"}, {"jobId", "job_1"}, {"index", 4294967295u}, {"outDir", out.string()}});
  EXPECT_NE(big["ok"].get<std::string>().find("-4294967295.mp4"), std::string::npos);
  EXPECT_EQ(server.requests().back().target, "/api/v1/videos/job_1/content?index=4294967295");
  // An empty body is not an error: the download succeeds and leaves an empty file.
  json empty = h.call("forge_download_video", {{"apiKey", "k"}, {"jobId", "job_1"}, {"index", 7}, {"outDir", out.string()}});
  EXPECT_EQ(read_file(empty["ok"].get<std::string>()), "");
  // A result of 0 from rfind with position 0 means the text starts with this prefix. The negative
  // index fails while arguments are decoded.
  EXPECT_EQ(err(h.call("forge_download_video", {{"apiKey", "k"}, {"jobId", "job_1"}, {"index", -1}, {"outDir", ""}})).rfind("invalid args `index`", 0), 0u);

  std::size_t before = server.requests().size();
  EXPECT_EQ(err(h.call("forge_download_video", {{"apiKey", "k"}, {"jobId", "job_1"}, {"index", 0}, {"outDir", out.string() + "/../x"}})),
            "Invalid output directory");
  // The count grows by one: the content is requested before the output directory with ".." is
  // refused.
  EXPECT_EQ(server.requests().size(), before + 1);

  server.on("GET", "/api/v1/videos/job_2/content", answer(404, R"({"error":{"message":"Not ready"}})"));
  EXPECT_EQ(err(h.call("forge_download_video", {{"apiKey", "k"}, {"jobId", "job_2"}, {"index", 0}, {"outDir", out.string()}})), "Not ready");
  // Exactly the downloads for indexes 0, 4294967295 and 7 remain; neither the refused directory
  // nor the 404 left a file here.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

// ---- agent request files ----------------------------------------------------------------

void put(const fs::path& base, const std::string& name, const std::string& content) {
  // Existing folders are accepted, so this can be called repeatedly for one base. The temporary
  // stream below closes at the end of its statement, so the content is written out before the next
  // take.
  fs::create_directories(base / ".quorvale/forge/requests");
  std::ofstream(base / ".quorvale/forge/requests" / name, std::ios::binary) << content;
}

TEST(ForgeAgentRequests, TakenOneAtATimeInNameOrder) {
  Harness h;
  const fs::path t = h.home() / "t";
  const fs::path data = h.home() / ".local/share/com.quorvaleapp.quorvale";
  put(t, "b.JSON", "B");
  // Two byte order marks in a row: both must be gone from the returned content.
  put(t, "a.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":1}");
  put(t, "c.txt", "C");
  put(t, ".json", "none");
  put(t, "half.json.tmp", "{");
  // Only the last extension is cut off, so the id of this request is "x.y".
  put(h.home(), "x.y.json", "home");
  put(data, "d.json", "data");
  // The empty entry and the spelling with ".." come first on purpose: the answers must still name
  // the plain path. Listing the folder twice must not deliver a request twice.
  const json dirs = {"", t.string() + "/../t", t.string(), t.string()};

  auto take = [&](const json& ds) { return h.call_ordered("forge_take_agent_request", {{"dirs", ds}})["ok"]; };
  // Of the files in this folder a.json sorts first, although b.JSON was written before it.
  EXPECT_EQ(take(dirs).dump(), nlohmann::ordered_json({{"dir", t.string()}, {"id", "a"}, {"content", "{\"a\":1}"}}).dump());
  EXPECT_FALSE(fs::exists(t / ".quorvale/forge/requests/a.json"));
  EXPECT_EQ(take(dirs)["id"], "b");
  // The folders given first are done: on to HOME, then the data folder.
  EXPECT_EQ(take(dirs).dump(), nlohmann::ordered_json({{"dir", h.home().string()}, {"id", "x.y"}, {"content", "home"}}).dump());
  // HOME and the data folder are searched even when the caller names no folders; HOME is already
  // empty by now.
  EXPECT_EQ(take(json::array())["dir"], data.string());
  EXPECT_EQ(take(dirs), nullptr);
  EXPECT_TRUE(fs::exists(t / ".quorvale/forge/requests/c.txt"));
  EXPECT_TRUE(fs::exists(t / ".quorvale/forge/requests/.json"));
  EXPECT_TRUE(fs::exists(t / ".quorvale/forge/requests/half.json.tmp"));

  // Taken requests leave nothing behind; a new one of a taken name is a new request.
  put(t, "a.json", "again");
  EXPECT_EQ(take(dirs)["content"], "again");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(t / ".quorvale/forge/requests")) left.insert(e.path().filename().string());
  // The files that do not qualify as requests are untouched, and no renamed copy of a taken one
  // stays beside them.
  EXPECT_EQ(left, (std::set<std::string>{"c.txt", ".json", "half.json.tmp"}));
  EXPECT_FALSE(fs::exists(t / ".quorvale/forge/taken"));
}

TEST(ForgeAgentRequests, ManyTakesLeaveNoFiles) {
  Harness h;
  const fs::path t = h.home() / "t";
  // Starting at 100 gives every name three digits, r100 to r150, so name order equals number order
  // and the contents must come back as 0 to 50.
  for (int i = 0; i < 51; ++i) put(t, "r" + std::to_string(100 + i) + ".json", std::to_string(i));
  for (int i = 0; i < 51; ++i) EXPECT_EQ(h.call("forge_take_agent_request", {{"dirs", {t.string()}}})["ok"]["content"], std::to_string(i));
  EXPECT_EQ(h.call("forge_take_agent_request", {{"dirs", {t.string()}}})["ok"], nullptr);
  EXPECT_TRUE(fs::is_empty(t / ".quorvale/forge/requests"));
}

TEST(ForgeAgentRequests, NothingIsFollowedOrLeftToBlock) {
  Harness h;
  const fs::path t = h.home() / "t", other = h.home() / "other";
  put(other, "secret.json", "theirs");
  // A requests folder that is a link, and a .quorvale that is one.
  fs::create_directories(t / ".quorvale/forge");
  // Here the last folder of the path is the link; for "u" below it is the first. Either would lead
  // to secret.json if followed.
  fs::create_directory_symlink(other / ".quorvale/forge/requests", t / ".quorvale/forge/requests");
  fs::create_directories(h.home() / "u");
  fs::create_directory_symlink(other / ".quorvale", h.home() / "u" / ".quorvale");
  EXPECT_EQ(h.call("forge_take_agent_request", {{"dirs", {t.string(), (h.home() / "u").string()}}})["ok"], nullptr);

  // Links and FIFOs among the request files are passed over; the regular file behind them is taken.
  fs::remove(t / ".quorvale/forge/requests");
  put(t, "z.json", "mine");
  fs::create_symlink(other / ".quorvale/forge/requests/secret.json", t / ".quorvale/forge/requests/a.json");
  // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the
  // command. Both a.json and f.json sort before z.json, so the take has to get past them first.
  ASSERT_EQ(::mkfifo((t / ".quorvale/forge/requests/f.json").c_str(), 0600), 0);
  EXPECT_EQ(h.call("forge_take_agent_request", {{"dirs", {t.string()}}})["ok"]["content"], "mine");
  EXPECT_EQ(h.call("forge_take_agent_request", {{"dirs", {t.string()}}})["ok"], nullptr);
  EXPECT_EQ(read_file(other / ".quorvale/forge/requests/secret.json"), "theirs");
}

TEST(ForgeAgentRequests, PlantedLinksBesideTheRequestsAreNeverWrittenThrough) {
  Harness h;
  const fs::path t = h.home() / "t", u = h.home() / "u", other = h.home() / "other";
  fs::create_directories(other);
  put(t, "a.json", "A");
  // The byte 0xFF cannot occur in valid UTF-8, so this request can be claimed but not returned as
  // text.
  put(t, "bad.json", "\xFF");
  put(u, "u.json", "U");
  // "taken" and "failed" that lead elsewhere.
  fs::create_directory_symlink(other, t / ".quorvale/forge/taken");
  fs::create_directory_symlink(other, t / ".quorvale/forge/failed");
  const json dirs = {t.string(), u.string()};
  auto take = [&] { return h.call("forge_take_agent_request", {{"dirs", dirs}}); };

  EXPECT_EQ(take()["ok"]["content"], "A");
  // Unreadable, and not moved through the link: left under its claimed name, reported once.
  const std::string e = err(take());
  // Only the start is compared, because the claimed name ends in a part the test does not fix.
  EXPECT_EQ(e.rfind("stream did not contain valid UTF-8 (request moved to " + t.string() + "/.quorvale/forge/requests/.bad.json.", 0), 0u) << e;
  // The leftover .bad.json file is not picked up again, so the search moves on to the second
  // folder.
  EXPECT_EQ(take()["ok"]["content"], "U");
  EXPECT_EQ(take()["ok"], nullptr);
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_TRUE(fs::is_symlink(t / ".quorvale/forge/taken"));
}

TEST(ForgeAgentRequests, UnreadableRequestsAreMovedAsideOnce) {
  Harness h;
  const fs::path t = h.home() / "t";
  put(t, "a.json", "\xFF\xFE bad");
  // This is 1,048,577 bytes, one more than 1 MiB.
  put(t, "b.json", std::string(1 << 20, 'x') + "x");
  put(t, "c.json", "{}");
  auto take = [&] { return h.call("forge_take_agent_request", {{"dirs", {t.string()}}}); };
  EXPECT_EQ(err(take()), "stream did not contain valid UTF-8 (request moved to " + t.string() + "/.quorvale/forge/failed/a.json)");
  // One take reports one bad request, so a.json and b.json need a call each before c.json gets its
  // turn.
  EXPECT_EQ(err(take()), "File too large (os error 27) (request moved to " + t.string() + "/.quorvale/forge/failed/b.json)");
  EXPECT_EQ(take()["ok"]["id"], "c");
  EXPECT_EQ(take()["ok"], nullptr);
  EXPECT_TRUE(fs::exists(t / ".quorvale/forge/failed/a.json"));
}

TEST(ForgeAgentRequests, RequestsWithNamesOfAnyLegalLengthAreTakenOrSetAside) {
  Harness h;
  // With ".json" added, the names are 245 + 5 = 250 and 125 × 2 + 5 = 255 bytes. A claimed name
  // with a dot in front and a suffix behind would exceed 255, the usual limit for a file name, so
  // such requests need a shorter one.
  const fs::path t = h.home() / "t";
  // 250 and 255 bytes: the longest names a folder holds, one of them in two-byte characters.
  const std::string long_id(245, 'r');
  std::string wide_id;
  for (int i = 0; i < 125; ++i) wide_id += "\xC3\xA9";
  put(t, long_id + ".json", "long");
  put(t, wide_id + ".json", "\xFF");
  auto take = [&] { return h.call("forge_take_agent_request", {{"dirs", {t.string()}}}); };
  // The "r" name sorts before the one starting with byte 0xC3, so the readable request comes
  // first.
  EXPECT_EQ(take()["ok"].dump(), json({{"content", "long"}, {"dir", t.string()}, {"id", long_id}}).dump());
  EXPECT_EQ(err(take()), "stream did not contain valid UTF-8 (request moved to " + t.string() + "/.quorvale/forge/failed/" +
                             wide_id + ".json)");
  EXPECT_EQ(take()["ok"], nullptr);
  // Neither request may leave its claimed name behind.
  EXPECT_TRUE(fs::is_empty(t / ".quorvale/forge/requests"));
}

}  // namespace
}  // namespace qv
