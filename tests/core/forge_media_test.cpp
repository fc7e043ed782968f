// Image, speech and music generation through the headless harness against a loopback fake
// gateway, the music stream's framing on its own, and how output files are made.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "forge/gateway.hpp"
#include "forge/media.hpp"
#include "forge/output.hpp"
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

// Commands append their paths to this base URL, so scripts are registered under /api/v1. The
// time-out is text in milliseconds; the music test shortens it so that a stalled stream ends soon.
std::map<std::string, std::string> gateway_env(const FakeHttpsServer& server, const std::string& timeout_ms = "60000") {
  return {{"QUORVALE_TEST_FORGE_BASE_URL", server.origin() + "/api/v1"},
          {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()},
          {"QUORVALE_TEST_FORGE_TIMEOUT_MS", timeout_ms}};
}

// Everything is captured by copy, because the server runs the script after this function has
// returned.
testing::Script answer(int status, std::string body, testing::HeaderList headers = {}) {
  return [=](const RecordedRequest&, Reply& r) { r.send(status, headers, body); };
}

// Takes the base by value, so the shared arguments stay as they were for the next check. update()
// replaces whole top-level members: a new inputImages list takes the place of the old one and is
// not appended to it.
json with(json base, const json& changes) {
  base.update(changes);
  return base;
}

// Shows the whole answer when there is no "err", so that an unexpected success is readable in the
// test output.
std::string err(const json& a) { return a.value("err", std::string("<no error: ") + a.dump() + ">"); }

// Reads bytes unchanged. A file that cannot be opened also gives "", so an empty result does not
// show that the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error_code overload turns a missing folder into an empty list instead of an exception.
// Directory order is unspecified, hence the sort.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- images ---------------------------------------------------------------------------

TEST(ForgeImage, RequestAndFiles) {
  FakeHttpsServer server;
  Harness h(gateway_env(server));
  const fs::path out = h.home() / "out";
  const std::string ref = (h.home() / "ref.png").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before any command reads it.
  std::ofstream(ref, std::ios::binary) << "PNG";
  json base = {{"apiKey", " k "}, {"model", "m"}, {"prompt", " cat "}, {"inputImages", json::array()}, {"outDir", out.string()}};

  // Checks that fail send nothing, also when a later reference image is refused.
  EXPECT_EQ(err(h.call("forge_generate_image", with(base, {{"apiKey", "  "}, {"prompt", " "}}))), "Missing API key");
  EXPECT_EQ(err(h.call("forge_generate_image", with(base, {{"prompt", "\n "}}))), "Prompt is empty");
  // The first reference is valid and the second is not, so the whole list has to be checked before
  // the request goes out.
  EXPECT_EQ(err(h.call("forge_generate_image", with(base, {{"inputImages", {ref, "/x/a.bmp"}}}))),
            "Unsupported reference image type: /x/a.bmp");
  EXPECT_TRUE(server.requests().empty());

  // Six elements give five files. The first has only a URL and is skipped. Blanks around the
  // base64 are trimmed, parameters after the media type are ignored and its case does not matter.
  // An empty b64_json still counts as an image, and a missing media type means png.
  server.on("POST", "/api/v1/images", answer(200, R"({"data":[{"url":"https://x/1.png"},{"b64_json":"UE5H"},)"
                                                  R"({"b64_json":" SlBH ","media_type":"image/jpeg; q=1"},{"b64_json":""},)"
                                                  R"({"b64_json":"U1ZH","media_type":"image/svg+xml"},{"b64_json":"Qk1Q","media_type":"IMAGE/PNG"}]})"));
  json paths = h.call("forge_generate_image", with(base, {{"inputImages", {ref}}, {"aspectRatio", " 16:9 "}, {"imageSize", " 1K "}}))["ok"];
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  const auto& req = sent[0];
  // Compared as text, so the members' alphabetical order counts too. The ratio and size are
  // trimmed, while the prompt keeps its blanks: trimming only decides whether it is empty.
  EXPECT_EQ(req.body, R"({"aspect_ratio":"16:9","input_references":[{"image_url":{"url":"data:image/png;base64,UE5H"},"type":"image_url"}],)"
                      R"("model":"m","prompt":" cat ","size":"1K"})");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.header("authorization"), "Bearer k");

  ASSERT_EQ(paths.size(), 5u) << paths;
  std::smatch m;
  // The match results point into the string they were taken from, so it needs a named variable
  // that outlives them.
  std::string first = paths[0];
  ASSERT_TRUE(std::regex_match(first, m, std::regex(".*/forge-image-([0-9]+)-1\\.png")));
  const std::string stamp = m[1];
  // All files of one answer share the stamp. The number after it is the element's index in "data",
  // so the list starts at 1 here, index 0 being the skipped URL.
  EXPECT_EQ(paths, json({out / ("forge-image-" + stamp + "-1.png"), out / ("forge-image-" + stamp + "-2.jpg"),
                         out / ("forge-image-" + stamp + "-3.png"), out / ("forge-image-" + stamp + "-4.svg"),
                         out / ("forge-image-" + stamp + "-5.png")}));
  EXPECT_EQ(read_file(paths[0].get<std::string>()), "PNG");
  EXPECT_EQ(read_file(paths[1].get<std::string>()), "JPG");
  EXPECT_EQ(read_file(paths[2].get<std::string>()), "");

  // Absent options leave their members out.
  server.clear_requests();
  // The base's empty inputImages list counts as absent too, so input_references is missing from
  // the body as well.
  h.call("forge_generate_image", with(base, {{"aspectRatio", "  "}, {"imageSize", nullptr}}));
  EXPECT_EQ(server.requests().at(0).body, R"({"model":"m","prompt":" cat "})");
}

TEST(ForgeImage, Failures) {
  FakeHttpsServer server;
  Harness h(gateway_env(server));
  const fs::path out = h.home() / "out";
  json args = {{"apiKey", "k"}, {"model", "m"}, {"prompt", "cat"}, {"inputImages", json::array()}, {"outDir", out.string()}};
  struct Case {
    int status;
    std::string body, want;
  };
  // Unlike the list commands, these texts carry the model's name, and a 401 passes on the
  // gateway's own message. No elements at all reads as "returned no image"; elements without
  // base64 text read as "no decodable data". "QQ" fails for want of its padding: "QQ==" would be
  // the single byte "A".
  std::vector<Case> cases = {
      {500, "<html>oops</html>", "m: OpenRouter error 500"},
      {401, R"({"error":{"message":"No auth"}})", "m: No auth"},
      {200, R"({"data":[]})", "m returned no image"},
      {200, R"({"created":1})", "m returned no image"},
      {200, R"([{"b64_json":"QQ=="}])", "m returned no image"},
      {200, R"({"data":[{"url":"https://x/a.png"},{"b64_json":5}]})", "Image response contained no decodable data"},
      {200, R"({"data":[{"b64_json":"QQ"}]})", "could not decode the returned image: "},
  };
  for (const auto& c : cases) {
    server.on("POST", "/api/v1/images", answer(c.status, c.body));
    // Compared as a prefix, because the decoder's own detail follows the last text.
    EXPECT_EQ(err(h.call("forge_generate_image", args)).rfind(c.want, 0), 0u) << c.body;
  }
  // The folder is made only once there is a decoded image to put into it, so none of these
  // failures leaves an empty one behind.
  EXPECT_FALSE(fs::exists(out));

  // A refused folder still costs the call, and nothing is written.
  server.clear_requests();
  // The image itself is fine, so the only thing left to refuse is the folder. Joining paths does
  // not resolve "..", so it reaches the command unchanged.
  server.on("POST", "/api/v1/images", answer(200, R"({"data":[{"b64_json":"QQ=="}]})"));
  EXPECT_EQ(err(h.call("forge_generate_image", with(args, {{"outDir", (h.home() / "x/../y").string()}}))), "Invalid output directory");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(h.home() / "y"));

  // The second image breaks: the error names the file already written, which stays.
  server.on("POST", "/api/v1/images", answer(200, R"({"data":[{"b64_json":"QQ=="},{"b64_json":"!!!!"}]})"));
  std::string e = err(h.call("forge_generate_image", args));
  // Stops the test unless there is exactly one file, since files_in(out)[0] is read below.
  ASSERT_EQ(files_in(out).size(), 1u);
  EXPECT_EQ(e.rfind("could not decode the returned image: ", 0), 0u) << e;
  // The images are written one by one and nothing is rolled back, so the error is the caller's
  // only way to learn about the first file.
  EXPECT_NE(e.find((out / files_in(out)[0]).string()), std::string::npos) << e;
}

TEST(ForgeImage, OneAnswerWritesAtMostSixteenImages) {
  FakeHttpsServer server;
  Harness h(gateway_env(server));
  // Joins n copies with commas and none at the end, so the result can stand directly between the
  // brackets of "data".
  const auto repeat = [](const std::string& element, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (out.empty() ? "" : ",") + element;
    return out;
  };
  // The cap counts images, not elements: after 1000 URL-only elements sixteen images are still
  // written, numbered from 1000. In the third case the seventeenth image is invalid, so success
  // shows that it was never decoded.
  struct Case {
    const char* name;
    std::string data;     // the elements of "data"
    std::size_t first;    // index of the first image written
  } cases[] = {
      {"a hundred thousand images", repeat(R"({"b64_json":"QQ=="})", 100000), 0},
      {"a hundred thousand empty images", repeat(R"({"b64_json":""})", 100000), 0},
      // What lies past the sixteenth image is not even decoded.
      {"a broken image past the cap", repeat(R"({"b64_json":"QQ=="})", 16) + R"(,{"b64_json":"!!"})", 0},
      {"elements without an image first", repeat(R"({"url":"https://x/a.png"})", 1000) + "," + repeat(R"({"b64_json":"QQ=="})", 20),
       1000},
  };
  // The cases and the checks below are written for sixteen, so a changed cap stops the build here
  // instead of failing in the loop.
  static_assert(forge::kMaxImagesPerAnswer == 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, so the file count is not mixed up with an earlier case.
    const fs::path out = h.home() / c.name;
    server.on("POST", "/api/v1/images", answer(200, R"({"data":[)" + c.data + "]}"));
    json a = h.call("forge_generate_image", {{"apiKey", "k"}, {"model", "m"}, {"prompt", "cat"},
                                             {"inputImages", json::array()}, {"outDir", out.string()}});
    ASSERT_TRUE(a.contains("ok")) << err(a);
    ASSERT_EQ(a["ok"].size(), 16u);
    EXPECT_EQ(files_in(out).size(), 16u);
    // The answer names exactly the files written: the first sixteen images, in order.
    for (std::size_t i = 0; i < 16; ++i) {
      // The number in the name is again the index in "data": the last case runs from "-1000.png"
      // to "-1015.png".
      const std::string path = a["ok"][i];
      EXPECT_TRUE(fs::exists(path)) << path;
      EXPECT_NE(path.find("-" + std::to_string(c.first + i) + ".png"), std::string::npos) << path;
    }
  }
}

// ---- speech ---------------------------------------------------------------------------

TEST(ForgeSpeech, RequestFileAndFailures) {
  FakeHttpsServer server;
  Harness h(gateway_env(server));
  // None of these folders exists yet, so the first success also shows that missing parents are
  // created.
  const fs::path out = h.home() / "deep/new/out";
  json args = {{"apiKey", "k"}, {"model", "tts-1"}, {"input", " hi "}, {"outDir", out.string()}};

  EXPECT_EQ(err(h.call("forge_generate_tts", with(args, {{"input", " \n"}}))), "Text to speak is empty");
  EXPECT_TRUE(server.requests().empty());

  // The length is given because the data holds a zero byte; built from the bare literal, the
  // string would end after "ID3".
  const std::string audio("ID3\0\x01\xff", 6);
  // The answer claims to be wav, yet the file is named .mp3: the extension follows the format that
  // was requested, not the Content-Type.
  server.on("POST", "/api/v1/audio/speech", answer(200, audio, {{"Content-Type", "audio/wav"}}));
  // A blank or null voice becomes "alloy" and any other is trimmed, as the three bodies below show
  // in the same order.
  for (json voice : {json("  "), json(nullptr), json(" nova ")}) {
    json path = h.call("forge_generate_tts", with(args, {{"voice", voice}}))["ok"];
    ASSERT_TRUE(path.is_string()) << path;
    // The optional second number appears when two calls get the same stamp and the plain name is
    // already taken.
    EXPECT_TRUE(std::regex_match(path.get<std::string>(), std::regex(".*/deep/new/out/forge-tts-[0-9]+(-[0-9]+)?\\.mp3")));
    EXPECT_EQ(read_file(path.get<std::string>()), audio);
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body, R"({"input":" hi ","model":"tts-1","response_format":"mp3","voice":"alloy"})");
  EXPECT_EQ(reqs[1].body, R"({"input":" hi ","model":"tts-1","response_format":"mp3","voice":"alloy"})");
  EXPECT_EQ(reqs[2].body, R"({"input":" hi ","model":"tts-1","response_format":"mp3","voice":"nova"})");
  EXPECT_EQ(files_in(out).size(), 3u);

  // A 200 status with no bytes is a failure, and the unchanged count at the end shows that no
  // empty file is left behind.
  server.on("POST", "/api/v1/audio/speech", answer(200, ""));
  EXPECT_EQ(err(h.call("forge_generate_tts", args)), "TTS response was empty");
  server.on("POST", "/api/v1/audio/speech", answer(401, R"({"error":{"message":"User not found."}})"));
  EXPECT_EQ(err(h.call("forge_generate_tts", args)), "User not found.");
  EXPECT_EQ(files_in(out).size(), 3u);
}

// ---- music ----------------------------------------------------------------------------

// Feeds the pieces in order; the stream's failure text, or "" with the collected state.
struct Fed {
  // Holds the audio as base64 text, joined but not decoded. After a failure it still has what was
  // collected up to then.
  std::string error, audio;
  std::optional<std::string> format;
  // The result of the latest feed() that returned. It turns false once "[DONE]" was read, which
  // tells the caller to stop reading.
  bool wants_more = true;
};
// Goes on feeding after a false result, while an exception ends the loop. The limit can be lowered
// so that the tests reach it with a few bytes.
Fed feed(const std::vector<std::string>& pieces, std::size_t limit = forge::MusicStream::kMaxAudioText) {
  forge::MusicStream s(limit);
  Fed out;
  try {
    for (const auto& p : pieces) out.wants_more = s.feed(p);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  out.audio = s.audio_text();
  out.format = s.format();
  return out;
}

// The audio argument is pasted in as raw JSON, so callers pass an object, not a bare string. The
// closing LF matters, because a line is handled only once it has ended.
std::string audio_event(const std::string& where, const std::string& audio) {
  return R"(data: {"choices":[{")" + where + R"(":{"audio":)" + audio + "}}]}\n";
}

TEST(ForgeMusic, StreamFraming) {
  // A data line split across pieces, CRLF endings, comments, blank and event-name lines.
  auto a = feed({"da", "ta: {\"choices\":[{\"delta\":{\"audio\":{\"data\":\"Uk", "lG\",\"format\":\"wav\"}}}]}\r", "\n",
                 ": keep-alive\n\nevent: chunk\nid: 3\n",
                 "data:" + audio_event("delta", R"({"data":"RkY=","format":"mp3"})").substr(5),
                 "Data: " + audio_event("delta", R"({"data":"XX"})").substr(6)});
  EXPECT_EQ(a.error, "");
  // The pieces "Uk", "lG" and "RkY=" are joined. The "XX" is missing because the field name is
  // case-sensitive and "Data:" is not "data:". The later "mp3" does not replace the format.
  EXPECT_EQ(a.audio, "UklGRkY=");
  EXPECT_EQ(a.format, "wav");

  // "[DONE]" ends the reading at once, also mid-piece; a last line without LF is dropped.
  auto b = feed({audio_event("delta", R"({"data":"QQ=="})") + "data: [DONE]\n" + audio_event("delta", R"({"data":"Qg=="})")});
  // The "Qg==" event sits in the same piece, after "[DONE]", and must not be added.
  EXPECT_EQ(b.audio, "QQ==");
  EXPECT_FALSE(b.wants_more);
  auto c = feed({audio_event("delta", R"({"data":"QQ=="})"), R"(data: {"choices":[{"delta":{"audio":{"data":"Qg=="}}}]})"});
  EXPECT_EQ(c.audio, "QQ==");

  // message.audio counts until a delta.audio has been seen; the first format wins, empty too.
  auto d = feed({audio_event("message", R"({"data":"A","format":""})"), audio_event("delta", R"({"data":"B","format":"wav"})"),
                 audio_event("message", R"({"data":"C"})"), "data: not json\n", R"(data: {"error":"plain text"})" "\n",
                 R"(data: {"error":{"code":1}})" "\n"});
  EXPECT_EQ(d.error, "");
  // "A" came from a message before any delta and stays; "C" came after one and is ignored, as the
  // full message would repeat the streamed audio. Text that is not JSON and errors without a
  // message are skipped without ending the stream.
  EXPECT_EQ(d.audio, "AB");
  EXPECT_EQ(d.format, "");

  // An error event ends the call with its message, after audio too.
  EXPECT_EQ(feed({audio_event("delta", R"({"data":"QQ=="})"), R"(data: {"error":{"message":"Model overloaded"}})" "\n"}).error,
            "Model overloaded");

  // The audio text may reach the limit, not a byte more; a line that could never fit is
  // refused before it ends. (The real limit, 96 MiB, takes minutes through a sanitised
  // debug build's JSON reader, so the boundary is checked at a small one.)
  static_assert(forge::MusicStream::kMaxAudioText == 100'663'296);
  // The limit applies to the joined audio text, not to one event: 8 + 4 characters reach 12
  // exactly and pass, while 8 + 5 make 13 and fail in the next check.
  EXPECT_EQ(feed({audio_event("delta", R"({"data":"AAAAAAAA"})"), audio_event("delta", R"({"data":"AAAA"})")}, 12).error, "");
  EXPECT_EQ(feed({audio_event("delta", R"({"data":"AAAAAAAA"})"), audio_event("delta", R"({"data":"AAAAA"})")}, 12).error,
            "Audio response exceeded the size limit");
  // There is no LF in these 6 + 12 + 65,536 = 65,554 bytes. Without a bound on the unfinished line
  // the buffer would grow for as long as the gateway kept sending.
  EXPECT_EQ(feed({"data: " + std::string(12 + 65536, 'A')}, 12).error, "Audio response exceeded the size limit");
}

TEST(ForgeMusic, ExtensionsComeFromAKnownList) {
  // The format is text from the gateway and ends up in a file name, so only exact, known values
  // pass. Otherwise "../x" could lead out of the output folder. Everything else, including an
  // empty or upper-case format, becomes mp3.
  for (auto [format, want] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "mp3"}, {"wav", "wav"}, {"flac", "flac"}, {"pcm16", "pcm16"}, {"", "mp3"}, {"../x", "mp3"},
           {"desktop", "mp3"}, {"WAV", "mp3"}, {"x/../../.config/autostart/y", "mp3"}})
    EXPECT_EQ(forge::music_extension(format), want) << format.value_or("<none>");
}

// Sends each piece as its own chunk and then ends the body properly. The pieces are copied, since
// the script outlives this call.
testing::Script event_stream(std::vector<std::string> pieces) {
  return [pieces](const RecordedRequest&, Reply& r) {
    r.begin_chunked(200, {{"Content-Type", "text/event-stream"}});
    for (const auto& p : pieces) r.chunk(p);
    r.end_chunked();
  };
}

TEST(ForgeMusic, ThroughTheGateway) {
  FakeHttpsServer server;
  // Applies to every call in this test; the stalled stream at the end waits this long.
  Harness h(gateway_env(server, "4000"));
  const fs::path out = h.home() / "music";
  json args = {{"apiKey", "k"}, {"model", "audio-model"}, {"prompt", " jazz "}, {"outDir", out.string()}};
  struct Case {
    std::vector<std::string> pieces;
    std::string want_error, want_ext, want_bytes;
  };
  // An empty want_error marks a success. The base64 pieces are joined before decoding: "UklG" and
  // "RkY=" give the five bytes "RIFFF", while "QQ==" twice puts padding in the middle and fails.
  // Streams may end without "[DONE]". The last case has no "data:" prefix, so it yields no audio
  // at all.
  std::vector<Case> cases = {
      {{audio_event("delta", R"({"data":"UklG","format":"wav"})"), "\r\n", audio_event("delta", R"({"data":"RkY=","format":"mp3"})"), "data: [DONE]\n"},
       "", "wav", "RIFFF"},
      {{audio_event("delta", R"({"data":"UklGRkY=","format":"../x"})")}, "", "mp3", "RIFFF"},
      {{audio_event("delta", R"({"data":"QQ=="})"), R"(data: {"error":{"message":"nsfw"}})" "\n"}, "nsfw", "", ""},
      {{audio_event("delta", R"({"data":"QQ=="})"), audio_event("delta", R"({"data":"QQ=="})")}, "base64 decode failed: ", "", ""},
      {{R"({"choices":[]})"}, "No audio was returned by the model", "", ""},
  };
  for (const auto& c : cases) {
    server.on("POST", "/api/v1/chat/completions", event_stream(c.pieces));
    json a = h.call("forge_generate_music", args);
    if (!c.want_error.empty()) {
      EXPECT_EQ(err(a).rfind(c.want_error, 0), 0u) << err(a);
      continue;
    }
    ASSERT_TRUE(a.contains("ok")) << a;
    std::string path = a["ok"];
    EXPECT_TRUE(std::regex_match(path, std::regex(".*/music/forge-music-[0-9]+(-[0-9]+)?\\." + c.want_ext))) << path;
    EXPECT_EQ(read_file(path), c.want_bytes);
  }
  // One file for each of the two successes. Audio received before an error event is thrown away,
  // not saved in part.
  EXPECT_EQ(files_in(out).size(), 2u);
  // The request asks for mp3, but the file follows the format the stream reports, which is why the
  // first case is saved as wav.
  EXPECT_EQ(server.requests().at(0).body,
            R"({"audio":{"format":"mp3"},"messages":[{"content":" jazz ","role":"user"}],"modalities":["text","audio"],"model":"audio-model","stream":true})");

  // A failed status answers with an ordinary JSON body, which is read as an error and not as a
  // stream.
  server.on("POST", "/api/v1/chat/completions", answer(402, R"({"error":{"message":"Low balance"}})"));
  EXPECT_EQ(err(h.call("forge_generate_music", args)), "Low balance (insufficient credits)");

  // The total time-out covers the stream.
  server.on("POST", "/api/v1/chat/completions", [](const RecordedRequest&, Reply& r) {
    // One complete event arrives and then nothing more, so the headers and first data come in time
    // and only a limit on the whole exchange can end the call.
    r.begin_chunked(200);
    r.chunk(audio_event("delta", R"({"data":"QQ=="})"));
    r.stall();
  });
  EXPECT_EQ(err(h.call("forge_generate_music", args)), "request or response body error for url (" + server.origin() + "/api/v1/chat/completions)");
  // The audio that came before the time-out is not written either.
  EXPECT_EQ(files_in(out).size(), 2u);
}

// ---- output files ---------------------------------------------------------------------

TEST(ForgeOutputFiles, NeverReplaceOrFollowWhatIsThere) {
  char tmpl[] = "/tmp/quorvale-forge-out-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  std::ofstream(dir / "forge-tts-5.mp3") << "first";
  std::ofstream(dir / "elsewhere") << "keep";
  // Puts a link on the second name to be tried. Opening it for writing in the ordinary way would
  // overwrite "elsewhere" through the link.
  fs::create_symlink(dir / "elsewhere", dir / "forge-tts-5-2.mp3");

  // The plain name and "-2" are both taken, so the count goes on to "-3". A link counts as taken,
  // whatever it points to.
  EXPECT_EQ(forge::write_output_file(dir, "forge-tts-5", "mp3", "second"), (dir / "forge-tts-5-3.mp3").string());
  // In a new folder the plain name is free, so no number is added. Missing parents are created,
  // and empty content still makes a file.
  EXPECT_EQ(forge::write_output_file(dir / "a/b", "forge-tts-5", "mp3", ""), (dir / "a/b/forge-tts-5.mp3").string());
  EXPECT_EQ(read_file(dir / "forge-tts-5.mp3"), "first");
  EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
  EXPECT_EQ(read_file(dir / "forge-tts-5-3.mp3"), "second");

  // A folder that cannot be made answers the system's text.
  try {
    // "elsewhere" is a regular file, so no folder can be made below it and the system's own error
    // has to come through.
    forge::write_output_file(dir / "elsewhere/sub", "x", "mp3", "");
    // Reached only when nothing was thrown; without it, a call that wrongly succeeded would pass
    // unnoticed.
    ADD_FAILURE() << "wrote below a file";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Not a directory (os error 20)");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
