// Terminal sessions end to end in the process: real pseudo-terminals running real shells,
// driven through the commands as the front end calls them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <regex>

#include "platform/proc_tree.hpp"
#include "platform/web_engine.hpp"
#include "pty/reader.hpp"
#include "pty_support.hpp"

namespace qv {
namespace {

using test::TempDir;
using test::App;
using test::call;
using test::create;
using test::output;
using test::wait_closed;
using test::wait_output;
using test::write_file;
using namespace std::chrono_literals;

// For states no event announces (a process gone from the table): looks again until it holds.
bool eventually(const std::function<bool()>& pred) {
  auto until = std::chrono::steady_clock::now() + test::kAwait;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool process_exists(int pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Live (not zombie) processes whose command line is exactly `argv`, joined by spaces; with a
// session id, only those carrying that session's marker (other runs of the suite may have
// the same commands running).
// A file of /proc whole, or "" when the process has gone meanwhile.
std::string proc_file(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

std::vector<int> live_processes(const std::string& argv, const std::string& session = "") {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string text = proc_file(e.path() / "cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (!text.empty() && text.back() == ' ') text.pop_back();
    std::string st = proc_file(e.path() / "stat");
    auto close = st.rfind(')');
    if (text != argv || close == std::string::npos || st[close + 2] == 'Z') continue;
    if (!session.empty()) {
      std::string vars = proc_file(e.path() / "environ");
      if (vars.find(std::string("QUORVALE_SESSION=") + session + '\0') == std::string::npos) continue;
    }
    out.push_back(std::stoi(name));
  }
  return out;
}

// The first match of `re`'s group 1 in the session's output, awaited.
std::string await_match(App& app, const std::string& id, const std::string& re) {
  std::regex rx(re);
  std::smatch m;
  std::string out;
  app.wait_for(
      "pty-output",
      [&](const auto& ev) {
        out = test::output_of(ev, id);
        return std::regex_search(out, m, rx);
      },
      test::kAwait);
  return m.size() > 1 ? m[1].str() : std::string();
}

class PtySession : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home.str().c_str(), 1);
    ::unsetenv("ENV");
    app = std::make_unique<App>(test::paths_under(home.path()));
  }
  void TearDown() override { app.reset(); }

  TempDir home;
  std::unique_ptr<App> app;
};

TEST_F(PtySession, ShellSeesItsSessionEnvironment) {
  ::setenv("NO_COLOR", "1", 1);
  ::setenv("CLAUDE_PID", "42", 1);
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::unsetenv("WT_SESSION");
  std::filesystem::create_directory(home.path() / "project");
  const std::string probe =
      "printf '<%s|%s|%s|%s|%s|%s|%s|%s|%s>\\n' \"$QUORVALE_SESSION\" \"$TERM\" \"$COLORTERM\" \"$COLUMNS/$LINES\" "
      "\"${NO_COLOR-none}\" \"${CLAUDE_PID-none}\" \"$PATH\" \"$(pwd)\" \"${#WT_SESSION}\"\r";

  std::string id = create(*app, "/bin/sh", 30, 101, (home.path() / "project").string());
  ASSERT_EQ(id.size(), 36u) << call(*app, "create_pty", {{"shell", "/bin/sh"}, {"rows", 1}, {"cols", 1}});
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  test::write(*app, id, probe);
  const std::string h = home.str();
  EXPECT_TRUE(wait_output(*app, id, "<" + id + "|xterm-256color|truecolor|101/30|none|none|" + h + "/.claude/local:" +
                                           h + "/.local/bin:" + h + "/.npm-global/bin:/usr/bin:/bin|" + h +
                                           "/project|36>"))
      << output(*app, id);

  // A folder that does not exist: the session starts in the home folder.
  std::string other = create(*app, "/bin/sh", 24, 80, "/no/such/folder");
  ASSERT_FALSE(other.empty());
  test::write(*app, other, probe);
  EXPECT_TRUE(wait_output(*app, other, "|" + h + "|36>")) << output(*app, other);
}

TEST_F(PtySession, VariablesTheProgramSetsForItselfStayOutOfSessions) {
  // The user had tuned one engine option themselves; the program sets the others for its
  // web processes, which still find all of them in the process's environment.
  ::unsetenv("JSC_useGenerationalGC");
  ::unsetenv("JSC_percentCPUPerMBForEdenTimer");
  ::setenv("JSC_gcMaxHeapSize", "777", 1);
  platform::set_web_engine_options();
  EXPECT_NE(std::getenv("JSC_useGenerationalGC"), nullptr);
  EXPECT_NE(std::getenv("JSC_percentCPUPerMBForEdenTimer"), nullptr);

  std::string id = create(*app, "/bin/sh", 24, 80, home.str());
  ASSERT_FALSE(id.empty());
  // What the shell was started with, from the kernel's copy.
  test::write(*app, id, "printf '<%s>\\n' \"$(tr '\\0' '\\n' </proc/$$/environ | grep '^JSC_' | tr '\\n' ,)\"\r");
  EXPECT_TRUE(wait_output(*app, id, "<JSC_gcMaxHeapSize=777,>")) << output(*app, id);
  ::unsetenv("JSC_useGenerationalGC");
  ::unsetenv("JSC_gcMaxHeapSize");
  ::unsetenv("JSC_percentCPUPerMBForEdenTimer");
}

TEST_F(PtySession, StreamsLargeOutputByteForByte) {
  // Valid UTF-8 of 1 to 4 bytes a character, with the characters JSON must escape.
  std::mt19937 rng(7);
  const std::vector<std::string> alphabet = {"a", "Z", "0", " ", "\"", "\\", "\t", "\n", "\x1b", "\x7f", "/", "\xC3\xA9",
                                             "\xD0\x96", "\xE2\x82\xAC", "\xE3\x81\x82", "\xF0\x9F\x98\x80"};
  std::string content;
  while (content.size() < 6'000'000) content += alphabet[rng() % alphabet.size()];
  write_file(home.path() / "big.txt", content);
  write_file(home.path() / "cat.sh", "#!/bin/sh\nstty -opost\nexec cat '" + home.str() + "/big.txt'\n", true);

  std::string id = create(*app, (home.path() / "cat.sh").string());
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(wait_closed(*app, id), "reader-died");
  std::string out = output(*app, id);
  ASSERT_EQ(out.size(), content.size());
  EXPECT_TRUE(out == content);
  std::size_t events = 0;
  for (const auto& e : app->events("pty-output")) {
    ++events;
    EXPECT_LE(e.payload["data"].get<std::string>().size(), 65535u + 32768u + 3u);
  }
  EXPECT_GT(events, content.size() / (65535 + 32771));
}

TEST_F(PtySession, FlowControlHoldsTheProgramBackAndLosesNothing) {
  // More than the high mark several times over, with characters of 1 to 4 bytes.
  std::mt19937 rng(11);
  const std::vector<std::string> alphabet = {"a", "q", " ", "\"", "\\", "\n", "\x1b", "\xC3\xA9", "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80"};
  std::string content;
  while (content.size() < 4 * pty::kFlowHighMark) content += alphabet[rng() % alphabet.size()];
  write_file(home.path() / "big.txt", content);
  // Starts writing only once told, so that the window is counted in before the first byte;
  // says "R" once echo is off, so that the word that tells it is not echoed into the output.
  write_file(home.path() / "cat.sh",
             "#!/bin/sh\nstty -opost -echo\nprintf R\nread go\ncat '" + home.str() + "/big.txt'\nread end\n",
             true);
  content.insert(0, "R");

  std::string id = create(*app, (home.path() / "cat.sh").string());
  ASSERT_FALSE(id.empty());
  auto gate = app->state().get<PtyManager>()->output_gate(id);
  ASSERT_TRUE(gate);
  auto ack = [&](std::uint64_t units) {
    return call(*app, "ack_pty_output", {{"sessionIds", json::array({id})}, {"chars", json::array({units})}});
  };
  ASSERT_TRUE(ack(0).contains("ok"));
  ASSERT_TRUE(eventually([&] { return output(*app, id) == "R"; }));
  test::write(*app, id, "go\r");

  // Nothing acknowledged: the reader stops past the high mark while the program waits.
  ASSERT_TRUE(eventually([&] { return gate->paused(); }));
  std::uint64_t delivered = pty::utf16_units(output(*app, id));
  EXPECT_LE(gate->outstanding(), pty::kFlowHighMark + 2 * pty::kReadSize);
  EXPECT_LT(delivered, content.size() / 2);

  // Acknowledge what arrived, sometimes all, sometimes a part: the reader stalls and resumes
  // until the whole file is through.
  std::uint64_t acked = 0;
  for (int round = 0; output(*app, id).size() < content.size(); ++round) {
    std::uint64_t have = pty::utf16_units(output(*app, id));
    std::uint64_t give = round % 3 == 0 ? (have - acked) / 2 : have - acked;
    ASSERT_TRUE(ack(give).contains("ok"));
    acked += give;
    ASSERT_TRUE(eventually([&] { return pty::utf16_units(output(*app, id)) > have || gate->paused() ||
                                        output(*app, id).size() >= content.size(); }));
  }
  EXPECT_TRUE(output(*app, id) == content);
  EXPECT_TRUE(app->state().get<PtyManager>()->contains(id));
  test::write(*app, id, "\r");
  EXPECT_EQ(wait_closed(*app, id), "reader-died");
}

TEST_F(PtySession, InterruptReachesAProgramHeldBack) {
  std::string id = create(*app, "/bin/sh");
  ASSERT_FALSE(id.empty());
  auto ack = [&] { return call(*app, "ack_pty_output", {{"sessionIds", json::array({id})}, {"chars", json::array({2 * pty::kFlowHighMark})}}); };
  ASSERT_TRUE(ack().contains("ok"));
  auto gate = app->state().get<PtyManager>()->output_gate(id);
  test::write(*app, id, "yes\r");
  ASSERT_TRUE(eventually([&] { return gate->paused() && !live_processes("yes", id).empty(); }));
  // The key reaches the terminal while its output is held back, and ends the program.
  test::write(*app, id, "\x03");
  EXPECT_TRUE(eventually([&] { return live_processes("yes", id).empty(); }));
  // Once the page catches up, the shell answers again.
  test::write(*app, id, "echo interrupted-$((6*7))\r");
  EXPECT_TRUE(eventually([&] {
    (void)ack();
    return output(*app, id).find("interrupted-42") != std::string::npos;
  }));
}

TEST_F(PtySession, ResizeIsSeenByTheProgram) {
  std::string id = create(*app, "/bin/sh", 24, 80);
  ASSERT_FALSE(id.empty());
  auto size = [&](int n) {
    test::write(*app, id, "echo S" + std::to_string(n) + ":$(stty size)\r");
    return await_match(*app, id, "S" + std::to_string(n) + ":(\\d+ \\d+)");
  };
  EXPECT_EQ(size(1), "24 80");
  EXPECT_EQ(call(*app, "resize_pty", {{"sessionId", id}, {"rows", 40}, {"cols", 132}}), json({{"ok", nullptr}}));
  EXPECT_EQ(size(2), "40 132");
  call(*app, "resize_pty", {{"sessionId", id}, {"rows", 1}, {"cols", 5}});
  EXPECT_EQ(size(3), "4 20");

  // Creation takes the size unchanged, zero included.
  std::string zero = create(*app, "/bin/sh", 0, 0);
  ASSERT_FALSE(zero.empty());
  test::write(*app, zero, "echo Z:$(stty size):$LINES/$COLUMNS\r");
  EXPECT_EQ(await_match(*app, zero, "Z:(\\d+ \\d+:\\d+/\\d+)"), "0 0:0/0");
}

TEST_F(PtySession, InputArrivesInOrderWhateverTheProgramReadsAtATime) {
  write_file(home.path() / "echo.sh", "#!/bin/sh\nstty raw -echo\nprintf READY\nexec head -c 1000000\n", true);
  std::string id = create(*app, (home.path() / "echo.sh").string());
  ASSERT_TRUE(wait_output(*app, id, "READY"));
  std::vector<std::string> chunks;
  std::size_t total = 0;
  for (int i = 0;; ++i) {
    std::string chunk = "<" + std::to_string(i) + ":" + std::string(4000, static_cast<char>('a' + i % 26)) + "\xC3\xA9>";
    if (total + chunk.size() > 1'000'000) break;
    total += chunk.size();
    chunks.push_back(std::move(chunk));
  }
  chunks.push_back(std::string(1'000'000 - total, 'z'));
  std::string sent;
  for (const auto& chunk : chunks) {
    sent += chunk;
    ASSERT_EQ(call(*app, "write_pty", {{"sessionId", id}, {"data", chunk}}), json({{"ok", nullptr}}));
  }
  EXPECT_EQ(wait_closed(*app, id), "reader-died");
  std::string out = output(*app, id);
  ASSERT_EQ(out.substr(0, 5), "READY");
  EXPECT_TRUE(out.substr(5) == sent) << out.size() - 5 << " of " << sent.size();
}

TEST_F(PtySession, ProgramThatExitsLeavesTheSessionOpenUntilClosed) {
  std::string id = create(*app, "/bin/sh");
  ASSERT_FALSE(id.empty());
  test::write(*app, id, "echo P$$P; exit\r");
  int pid = std::stoi(await_match(*app, id, "P(\\d+)P"));
  EXPECT_EQ(wait_closed(*app, id), "reader-died");
  const json ok = {{"ok", nullptr}};
  EXPECT_EQ(call(*app, "resize_pty", {{"sessionId", id}, {"rows", 10}, {"cols", 40}}), ok);
  EXPECT_EQ(call(*app, "write_pty", {{"sessionId", id}, {"data", std::string(100000, 'x')}}), ok);
  EXPECT_EQ(call(*app, "close_pty", {{"sessionId", id}}), ok);
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "the exited shell is never reaped";
  EXPECT_EQ(call(*app, "close_pty", {{"sessionId", id}}), json({{"err", "Session " + id + " not found"}}));
}

TEST_F(PtySession, CloseEndsEveryProcessTheSessionStarted) {
  std::string id = create(*app, "/bin/sh");
  ASSERT_FALSE(id.empty());
  // Command lines of this run only: other runs of the suite may have sleeps of their own.
  const int base = 100000 + static_cast<int>(std::random_device{}() % 800000);
  auto job = [&](int k) { return "sleep " + std::to_string(base + k); };
  // Every way out a job can take: in the background, immune to hang-ups, in a new session,
  // orphaned at once, in a new session with the environment cleared, without the session
  // marker, and double-forked with a cleared environment.
  test::write(*app, id,
              job(1) + " & nohup " + job(2) + " >/dev/null 2>&1 & setsid " + job(3) + " & (" + job(4) + " &); " +
                  "setsid -f env -i " + job(5) + "; env -u QUORVALE_SESSION setsid sh -c 'exec " + job(6) + "' & " +
                  "env -i sh -c '(setsid " + job(7) + " &) &'; echo K$$:$((40+2))K\r");
  int shell = std::stoi(await_match(*app, id, "K(\\d+):42K"));
  ASSERT_TRUE(eventually([&] {
    for (int k = 1; k <= 7; ++k)
      if (live_processes(job(k)).empty()) return false;
    return true;
  }));
  // A process of ours that the session did not start is left alone.
  pid_t bystander = -1;
  std::string arg = std::to_string(base + 8);
  char* argv[] = {const_cast<char*>("sleep"), arg.data(), nullptr};
  ASSERT_EQ(::posix_spawnp(&bystander, "sleep", nullptr, nullptr, argv, environ), 0);

  EXPECT_EQ(call(*app, "close_pty", {{"sessionId", id}}), json({{"ok", nullptr}}));
  EXPECT_EQ(wait_closed(*app, id), "shutdown");
  EXPECT_TRUE(eventually([&] {
    for (int k = 1; k <= 7; ++k)
      if (!live_processes(job(k)).empty()) return false;
    return !process_exists(shell);
  })) << "still running: " << [&] {
    std::string left;
    for (int k = 1; k <= 7; ++k)
      if (!live_processes(job(k)).empty()) left += job(k) + "; ";
    return left;
  }();
  EXPECT_TRUE(pty::session_processes(shell, "QUORVALE_SESSION=" + id).empty());
  EXPECT_FALSE(live_processes(job(8)).empty());
  ::kill(bystander, SIGKILL);
  ::waitpid(bystander, nullptr, 0);
}

TEST_F(PtySession, CommandErrors) {
  const std::string ghost = "00000000-0000-4000-8000-000000000000";
  std::string id = create(*app, "/bin/sh");
  ASSERT_FALSE(id.empty());
  struct Case {
    const char* cmd;
    json args;
    json answer;
  } cases[] = {
      {"write_pty", {{"sessionId", ghost}, {"data", "x"}}, {{"err", "Session " + ghost + " not found"}}},
      {"resize_pty", {{"sessionId", ghost}, {"rows", 1}, {"cols", 1}}, {{"err", "Session " + ghost + " not found"}}},
      {"close_pty", {{"sessionId", ghost}}, {{"err", "Session " + ghost + " not found"}}},
      {"write_pty_batch", {{"sessionIds", {ghost, id, "", ghost}}, {"data", "echo B$((1+1))B\r"}}, {{"ok", nullptr}}},
      {"ack_pty_output", {{"sessionIds", {ghost, id}}, {"chars", {1, 1}}}, {{"ok", nullptr}}},
      {"ack_pty_output", {{"sessionIds", {ghost, id}}, {"chars", {1}}}, {{"err", "sessionIds and chars differ in length"}}},
      {"ack_pty_output", {{"sessionIds", {id}}, {"chars", {-1}}},
       {{"err", "invalid args `chars` for command `ack_pty_output`: invalid value: integer `-1`, expected u64"}}},
      {"create_pty", {{"shell", "/no/such/shell"}, {"rows", 24}, {"cols", 80}},
       {{"err", "failed to spawn /no/such/shell: No such file or directory (os error 2)"}}},
      {"create_pty", {{"shell", ""}, {"rows", 24}, {"cols", 80}},
       {{"err", "failed to spawn : No such file or directory (os error 2)"}}},
      {"create_pty", {{"shell", "/bin/sh"}, {"rows", 70000}, {"cols", 80}},
       {{"err", "invalid args `rows` for command `create_pty`: invalid value: integer `70000`, expected u16"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call(*app, c.cmd, c.args), c.answer) << c.cmd << " " << c.args.dump();
  EXPECT_TRUE(wait_output(*app, id, "B2B"));  // the batch still reached the known session
  // Of the sessions a page says it shows, only those there are are kept.
  EXPECT_EQ(call(*app, "set_shown_sessions", {{"sessionIds", {ghost, id, "", ghost}}}), json({{"ok", nullptr}}));
  EXPECT_EQ(app->shown(), std::vector<std::string>{id});
  EXPECT_EQ(call(*app, "set_shown_sessions", {{"sessionIds", std::vector<std::string>(10000, ghost)}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(app->shown().empty());

  EXPECT_EQ(call(*app, "close_all_ptys"), json({{"ok", nullptr}}));
  EXPECT_EQ(wait_closed(*app, id), "shutdown");
  EXPECT_FALSE(app->state().get<PtyManager>()->contains(id));
  EXPECT_EQ(call(*app, "close_all_ptys"), json({{"ok", nullptr}}));  // on an empty map
  // Failed creations left nothing behind: only the one session ever reported.
  for (const auto& e : app->events()) EXPECT_EQ(e.payload["sessionId"], id);
}

TEST_F(PtySession, ListShellsAnswersTheInstalledShells) {
  json r = call(*app, "list_shells");
  ASSERT_TRUE(r.contains("ok")) << r;
  ASSERT_TRUE(r["ok"].is_array());
  bool sh = false;
  for (const auto& row : r["ok"]) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : row.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(row["path"].get<std::string>())) << row;
    sh = sh || row["shellType"] == "sh";
  }
  EXPECT_TRUE(sh) << r;  // /bin/sh is on every machine
}

}  // namespace
}  // namespace qv
