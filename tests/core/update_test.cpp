// The signed release feed: signatures and versions, the check with its memory, the
// download and its checks through the headless harness against a loopback feed, and the
// replacement of the running program on a copy in a temporary folder.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness/client.hpp"
#include "support/fake_https.hpp"
#include "support/minisign_signer.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"
#include "update/version.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::FakeHttpsServer;
using testing::Harness;
using testing::MinisignSigner;
using testing::RecordedRequest;
using testing::Reply;

// A file that cannot be opened gives an empty string and no error. The waiting loop for the marker
// and the search through /proc below rely on that.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An existing file is overwritten from the start. The stream closes on return, so the bytes are on
// file before a caller runs or replaces it.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// The package has to be a real executable, because an install checks the format after the
// signature and finally starts the program.
std::string probe_program() { return read_file(QV_UPDATE_PROBE_PATH); }

// The verdict becomes text so that one table can hold successes and refusals alike. Other
// exception types are not caught and fail the test.
std::string verify_text(std::string_view data, const std::string& sig, const std::string& key) {
  try {
    update::verify_minisign(data, sig, key);
    return "ok";
  } catch (const update::SignatureError& e) {
    return e.what();
  }
}

TEST(UpdateSignature, MinisignForms) {
  MinisignSigner signer, other;
  const std::string data = "the package", key = signer.public_key();
  auto b64 = MinisignSigner::b64;
  // A signature file with one line replaced.
  auto with_line = [&](const std::string& sig_b64, int index, const std::string& line) {
    std::string file;
    // The signature must verify before it is altered, otherwise a refusal in the table could have
    // another cause than the replaced line.
    EXPECT_EQ(verify_text(data, sig_b64, key), "ok");
    // Decoded base64 is shorter than its encoded form, so a buffer of the encoded size is large
    // enough.
    std::vector<char> buf(sig_b64.size());
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(buf.data()), buf.size(), sig_b64.data(), sig_b64.size(), nullptr, &len,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    std::string text(buf.data(), len), out;
    std::size_t start = 0;
    // Lines count from 0: 1 is the signature and 2 the trusted comment. The text has to end in a
    // newline, as the loop stops when start, one past the last newline, equals the size.
    for (int i = 0; start < text.size(); ++i) {
      std::size_t nl = text.find('\n', start);
      out += (i == index ? line : text.substr(start, nl - start)) + "\n";
      start = nl + 1;
    }
    return b64(out);
  };
  const std::string sig = signer.sign(data);
  // Each case spoils one thing and leaves the rest in order, so the message tells which check
  // refused it. For the unknown signature algorithm the line decodes to 2 + 72 = 74 bytes, the
  // length of a real one with its 2 bytes of algorithm, 8 of key id and 64 of signature; the short
  // line has 10 bytes and fails earlier, as an encoding error.
  struct Case {
    std::string name, data, sig, key, want;
  } cases[] = {
      {"legacy", data, sig, key, "ok"},
      {"pre-hashed", data, signer.sign(data, true), key, "ok"},
      {"tampered data", data + "!", sig, key, update::kVerificationFailed},
      {"pre-hashed, tampered", "x" + data, signer.sign(data, true), key, update::kVerificationFailed},
      {"trusted comment changed", data, with_line(sig, 2, "trusted comment: timestamp:1"), key, update::kVerificationFailed},
      {"another key", data, other.sign(data), key, update::kOtherKey},
      {"not base64", data, "%%%", key, update::kInvalidEncoding},
      {"three lines", data, b64("untrusted comment: x\nAAAA\ntrusted comment: y\n"), key, update::kInvalidEncoding},
      {"short signature line", data, with_line(sig, 1, b64("Ed12345678")), key, update::kInvalidEncoding},
      {"unknown signature algorithm", data, with_line(sig, 1, b64("Xx" + std::string(72, 'a'))), key, update::kUnexpectedAlgorithm},
      {"unknown key algorithm", data, sig, signer.public_key("Ec"), update::kUnsupportedAlgorithm},
      {"key not base64", data, sig, "not a key", update::kInvalidEncoding},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_text(c.data, c.sig, c.key), c.want) << c.name;
}

TEST(UpdateVersion, Order) {
  // The parse results are dereferenced unchecked, so cmp may be given valid versions alone;
  // invalid ones belong in the list at the end.
  auto cmp = [](const char* a, const char* b) { return update::compare(*update::Version::parse(a), *update::Version::parse(b)); };
  EXPECT_GT(cmp("2.8.0", "2.7.0"), 0);
  EXPECT_GT(cmp("2.7.10", "2.7.9"), 0);
  // A leading v is accepted, and build metadata after the plus takes no part in the order.
  EXPECT_EQ(cmp("v2.7.0", "2.7.0+build.5"), 0);
  EXPECT_LT(cmp("2.7.0", "10.0.0"), 0);
  EXPECT_LT(cmp("2.8.0-beta.2", "2.8.0"), 0);
  // Numeric parts of a pre-release compare as numbers: 2 is below 11, while as text "11" would
  // come first.
  EXPECT_LT(cmp("2.8.0-beta.2", "2.8.0-beta.11"), 0);
  // A numeric pre-release part ranks below one with letters, and in the next line the longer list
  // wins when all earlier parts are equal.
  EXPECT_LT(cmp("2.8.0-1", "2.8.0-alpha"), 0);
  EXPECT_LT(cmp("2.8.0-alpha", "2.8.0-alpha.1"), 0);
  // A leading zero is refused in the main numbers and in a numeric pre-release part, and so are an
  // empty suffix and a leading space.
  for (const char* bad : {"", "2.8", "2.8.0.1", "02.8.0", "2.8.x", "2.8.0-", "2.8.0-01", "2.8.0+", " 2.8.0"})
    EXPECT_FALSE(update::Version::parse(bad)) << bad;
}

// A loopback feed offering `version` with the package at /pkg.
struct Feed {
  FakeHttpsServer server;
  MinisignSigner signer;

  // The harness gets its feed, key and certificate authority through the environment, so this map
  // has to be complete before the Harness is built. Without a target the variable is left out, not
  // set to an empty path.
  std::map<std::string, std::string> env(const fs::path& target = {}) const {
    std::map<std::string, std::string> e{{"QUORVALE_TEST_UPDATE_ENDPOINT", server.origin() + "/latest.json"},
                                         {"QUORVALE_TEST_UPDATE_PUBKEY", signer.public_key()},
                                         {"QUORVALE_TEST_CA_FILE", FakeHttpsServer::ca_file()}};
    if (!target.empty()) e["QUORVALE_TEST_UPDATE_TARGET"] = target.string();
    return e;
  }
  void manifest(const json& m) {
    // The manifest is captured by value because the handler answers requests long after this call
    // has returned. Setting it again for the same path changes what the next check is told.
    server.on("GET", "/latest.json", [m](const RecordedRequest&, Reply& r) { r.json(200, m.dump()); });
  }
  json release(const std::string& version, const std::string& signature) const {
    return {{"version", version},
            {"notes", "Faster."},
            {"pub_date", "2026-12-01T00:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", server.origin() + "/pkg"}, {"signature", signature}}}}}};
  }
  void package(std::string bytes, bool chunked = false) {
    server.on("GET", "/pkg", [bytes, chunked](const RecordedRequest&, Reply& r) {
      // This form is sent in one piece and gives the client a total for its progress. The chunked
      // form below announces no length, so the progress has to report a null total.
      if (!chunked) return r.send(200, {{"Content-Type", "application/octet-stream"}}, bytes);
      r.begin_chunked(200);
      // substr cuts the last piece to what is left: 2500 bytes go out as 1000, 1000 and 500.
      for (std::size_t at = 0; at < bytes.size(); at += 1000) r.chunk(std::string_view(bytes).substr(at, 1000));
      r.end_chunked();
    });
  }
  std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path() == path;
    return n;
  }
};

// An answer without an error turns into text that matches no expected message and shows the whole
// answer in the failure output.
std::string err(const json& a) { return a.value("err", std::string("<no error: ") + a.dump() + ">"); }

TEST(UpdateFeed, CheckAndItsMemory) {
  Feed feed;
  feed.server.on("GET", "/latest.json", [](const RecordedRequest&, Reply& r) { r.send(204); });
  {
    // The memory of a check lives in the harness process. Each block therefore starts its own
    // Harness, so that a remembered answer does not hide the feed's next state.
    Harness h(feed.env());
    EXPECT_EQ(h.call("check_for_update")["ok"], nullptr);
    EXPECT_EQ(h.call("check_for_update")["ok"], nullptr);  // remembered: no second request
    EXPECT_EQ(feed.count("/latest.json"), 1u);
  }
  // Forgetting the earlier requests lets the count below start from 0, and makes front() at the
  // end the first request of the failing check.
  feed.server.clear_requests();
  feed.server.on("GET", "/latest.json", [](const RecordedRequest&, Reply& r) { r.send(500, {}, "down"); });
  {
    Harness h(feed.env());
    EXPECT_EQ(err(h.call("check_for_update")), "Could not fetch a valid release JSON from the remote");
    feed.manifest(feed.release("2.8.0", "sig"));
    // The text of the answer is compared, so the order of its keys matters; call_ordered keeps it.
    auto a = h.call_ordered("check_for_update");
    EXPECT_EQ(a["ok"].dump(), R"({"version":"2.8.0","current_version":"2.7.0","body":"Faster."})");
    EXPECT_EQ(h.call("check_for_update")["ok"]["version"], "2.8.0");
    EXPECT_EQ(feed.count("/latest.json"), 2u);  // the failure was not remembered, the success was
  }
  // Equal and older versions are not offered, by either command, and nothing is downloaded.
  for (const char* version : {"2.7.0", "2.6.9", "2.7.0-rc.1"}) {
    feed.manifest(feed.release(version, "sig"));
    // Checking and installing share one harness here: an install right after a check that found
    // nothing must also answer null.
    Harness h(feed.env());
    EXPECT_EQ(h.call("check_for_update")["ok"], nullptr) << version;
    EXPECT_EQ(h.call("install_update")["ok"], nullptr) << version;
  }
  EXPECT_EQ(feed.count("/pkg"), 0u);
  const auto first = feed.server.requests().front();
  EXPECT_EQ(first.header("accept"), "application/json");
}

TEST(UpdateFeed, FailuresLeaveTheAppRunning) {
  Feed feed;
  const std::string program = probe_program();
  std::string tampered = program;
  // Flipping one bit in the middle leaves the size and the header as they were, so the signature
  // check has to notice it.
  tampered[tampered.size() / 2] ^= 1;
  MinisignSigner stranger;
  // An empty package makes the feed answer 404. downloads says whether the whole package arrives
  // before the failure, which decides if events are expected. The shell script is correctly
  // signed, so it passes the signature and fails at the format check.
  struct Case {
    std::string name;
    json manifest;
    std::string package;
    bool downloads;
    std::string want;
  } cases[] = {
      {"package missing", feed.release("2.8.0", feed.signer.sign(program)), "", false,
       "Download request failed with status: 404 Not Found"},
      {"tampered package", feed.release("2.8.0", feed.signer.sign(program)), tampered, true, "The signature verification failed"},
      {"signed by another key", feed.release("2.8.0", stranger.sign(program)), program, true,
       "The signature was created with a different key than the one provided"},
      {"not an executable", feed.release("2.8.0", feed.signer.sign("#!/bin/sh\necho hi\n")), "#!/bin/sh\necho hi\n", true,
       "invalid updater binary format"},
      {"no url", json{{"version", "2.8.0"}, {"platforms", {{"linux-x86_64", {{"signature", "s"}}}}}}, "", false,
       "the `url` field was not set on the updater response"},
      {"no signature", json{{"version", "2.8.0"}, {"url", feed.server.origin() + "/pkg"}}, "", false,
       "the `signature` field was not set on the updater response"},
      {"no entry for this platform", json{{"version", "2.8.0"}, {"platforms", json::object()}}, "", false,
       "the platform `linux-x86_64` was not found on the response `platforms` object"},
  };
  for (const auto& c : cases) {
    feed.manifest(c.manifest);
    if (c.package.empty()) feed.server.on("GET", "/pkg", [](const RecordedRequest&, Reply& r) { r.send(404, {}, "gone"); });
    else feed.package(c.package);
    Harness h(feed.env());
    json a = h.call("install_update");
    EXPECT_EQ(err(a), c.want) << c.name;
    if (c.downloads) {
      // Progress for the whole package, then "installing" before the verdict.
      const auto& ev = h.events();
      // This guards the index below: the last event is "installing" and the one before it the
      // final progress.
      ASSERT_GE(ev.size(), 2u) << c.name;
      EXPECT_EQ(ev.back()["event"], "update:installing") << c.name;
      EXPECT_EQ(ev.back()["payload"], nullptr) << c.name;
      EXPECT_EQ(ev[ev.size() - 2]["payload"]["downloaded"], c.package.size()) << c.name;
      EXPECT_EQ(ev[ev.size() - 2]["payload"]["total"], c.package.size()) << c.name;
    }
    // Still answering after the failure.
    EXPECT_EQ(h.call("get_app_version")["ok"], "2.7.0") << c.name;
  }
}

// A test build that names no feed asks nothing: every window's check at load must never reach
// the release address from a test run. A loopback proxy stands between the harness and the
// network and counts who connects; naming the release address shows that it would see it.
TEST(UpdateFeed, TestBuildWithoutAFeedContactsNothing) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  // The port was left at 0, so the system picked a free one at bind, and the address is read back
  // here to learn it.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  const std::map<std::string, std::string> env{{"HTTPS_PROXY", proxy}, {"ALL_PROXY", proxy}};
  // These are removed from the harness environment because settings inherited from the test
  // machine could send a request past this listener.
  const std::vector<std::string> proxy_settings{"https_proxy", "all_proxy", "NO_PROXY", "no_proxy"};
  auto unset = proxy_settings;
  unset.push_back("QUORVALE_TEST_UPDATE_ENDPOINT");
  // With a timeout of 0 this asks whether a connection is already waiting. Connections stay queued
  // on the listener until accepted, so one made earlier in the test is still seen after its
  // process is gone.
  auto connected = [&](int timeout_ms) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) ::close(c);  // the proxy refuses: the request fails at once
    return c >= 0;
  };
  {
    Harness h(env, Harness::Without(unset));
    EXPECT_EQ(h.call("check_for_update")["ok"], nullptr);
    EXPECT_EQ(h.call("install_update")["ok"], nullptr);
    EXPECT_EQ(h.call("get_app_version")["ok"], "2.7.0");
  }
  EXPECT_FALSE(connected(0));

  auto named = env;
  named["QUORVALE_TEST_UPDATE_ENDPOINT"] = "https://releases.quorvale.app/latest.json";
  Harness h(named, Harness::Without(proxy_settings));
  // send does not wait for the answer, and it must not: the request hangs on the proxy until
  // connected() below accepts and closes the connection.
  h.send({{"id", 7}, {"cmd", "check_for_update"}, {"args", json::object()}});
  EXPECT_TRUE(connected(30000));
  EXPECT_TRUE(h.answer(7, std::chrono::seconds(60)).contains("err"));
  ::close(listener);
}

// Whether a process with exactly these arguments (separated by spaces) runs.
bool process_runs(std::string args) {
  // /proc lists the arguments with a zero byte after each, the last included, so "sleep 5" has to
  // become "sleep", zero, "5", zero to compare equal.
  for (char& c : args)
    if (c == ' ') c = '\0';
  args += '\0';
  for (const auto& e : fs::directory_iterator("/proc"))
    if (read_file(e.path() / "cmdline") == args) return true;
  return false;
}

// The whole install: a pre-hashed signature, a package without Content-Length, the running
// program (a copy in a temporary folder) replaced and the new one started once every session
// has ended (the probe looks for the session's program), then the exit.
TEST(UpdateFeed, InstallReplacesTheProgramAndStartsIt) {
  Feed feed;
  const std::string program = probe_program();
  feed.manifest(feed.release("2.8.0", feed.signer.sign(program, true)));
  feed.package(program, /*chunked=*/true);
  char tmpl[] = "/tmp/qv-update-XXXXXX";
  // mkdtemp writes the final name into tmpl, so the paths must be built after it.
  ASSERT_TRUE(::mkdtemp(tmpl));
  const fs::path dir = tmpl, target = dir / "quorvale", marker = dir / "marker";
  write_file(target, "the old program");
  // The process id makes the argument differ between test runs going on at once, and over 100000
  // seconds the sleeper does not end by itself: if it is gone, the install ended it.
  const std::string sleeper = "sleep " + std::to_string(100000 + ::getpid());
  const fs::path script = dir / "session.sh";
  // exec lets the shell become the sleeper, so a process with exactly these arguments exists and
  // can be found.
  write_file(script, "#!/bin/sh\nexec " + sleeper + "\n");
  fs::permissions(script, fs::perms::owner_all);
  auto env = feed.env(target);
  env["QUORVALE_TEST_PROBE_MARKER"] = marker.string();
  env["QUORVALE_TEST_PROBE_WATCH"] = sleeper;
  Harness h(env);
  ASSERT_TRUE(h.call("create_pty", {{"shell", script.string()}, {"rows", 24}, {"cols", 80}}).contains("ok"));
  // The session's program may start a little after create_pty has answered, so this waits up to
  // 1500 × 20 ms = 30 seconds.
  for (int i = 0; i < 1500 && !process_runs(sleeper); ++i) ::usleep(20000);
  ASSERT_TRUE(process_runs(sleeper));
  // A successful install ends the process without an answer, so call would wait for one in vain.
  // The exit status is the sign that it is done.
  h.send({{"id", 99}, {"cmd", "install_update"}, {"args", json::object()}});
  EXPECT_EQ(h.exit_status(std::chrono::seconds(60)), 0);
  // The new program runs on its own after the harness has exited, so its marker may take a moment;
  // the wait is at most 10 seconds.
  for (int i = 0; i < 500 && read_file(marker).empty(); ++i) ::usleep(20000);
  EXPECT_EQ(read_file(marker), "ran\n");  // no line "still running: sleep …"
  EXPECT_FALSE(process_runs(sleeper));
  EXPECT_EQ(read_file(target), program);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The target was written as a plain file without execute permission, so these bits must come
  // from the install.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The program, the marker and the session's script: no temporary or old copy left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 3);

  auto lines = h.finish();
  std::uint64_t last = 0;
  int progress = 0;
  for (const auto& l : lines) {
    EXPECT_FALSE(l.contains("id")) << "install_update answered: " << l.dump();
    if (l.value("event", "") != "update:progress") continue;
    ++progress;
    EXPECT_EQ(l["payload"]["total"], nullptr);
    // Progress has to grow with each event; a repeated value fails as well.
    EXPECT_GT(l["payload"]["downloaded"].get<std::uint64_t>(), last);
    last = l["payload"]["downloaded"];
  }
  EXPECT_GE(progress, 1);
  EXPECT_EQ(last, program.size());
  fs::remove_all(dir);
}

TEST(UpdateInstall, ANewProgramThatCannotStartPutsTheOldOneBack) {
  char tmpl[] = "/tmp/qv-update-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const fs::path dir = tmpl, target = dir / "quorvale";
  write_file(target, "the old program");
  // A well-formed executable whose program interpreter does not exist: exec refuses it.
  std::string broken = probe_program();
  const std::string interp = "/lib64/ld-linux-x86-64.so.2";
  auto at = broken.find(interp);
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same length, so no offset in the executable moves and the file stays
  // well formed. The format check in the next line throws if it does not, which keeps the failure
  // at the start of the program.
  broken.replace(at, interp.size(), "/lib64/ld-linux-x86-64.so.X");
  update::check_executable_format(broken);

  bool closed = false;
  try {
    update::replace_and_start(target, broken, {"quorvale"}, [&] { closed = true; });
    ADD_FAILURE() << "started";
  } catch (const update::Failure& e) {
    // rfind with position 0 tests for a prefix, since the system's own reason follows the colon.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot start the updated program " + target.string() + ": ", 0), 0u) << e.what();
  }
  // The closing callback runs before the start is tried, so it has been called even though the
  // start failed and the old program is back.
  EXPECT_TRUE(closed);
  EXPECT_EQ(read_file(target), "the old program");
  // One entry means the target alone: neither the broken program nor a saved copy stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
