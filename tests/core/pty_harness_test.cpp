// Terminal sessions through the black-box harness: one request per line, answers and events
// as they come, sessions closed at the end of input.
#include <gtest/gtest.h>

#include <sodium.h>

#include "pty_support.hpp"

namespace qv {
namespace {

using test::Harness;
using test::TempDir;

std::map<std::string, std::string> env_for(const TempDir& home, std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> env = {{"HOME", home.str()}, {"XDG_DATA_HOME", home.str() + "/data"}};
  for (auto& [k, v] : extra) env[k] = v;
  return env;
}

TEST(PtyHarness, LaunchAgentTypesTheCommandOnceTheShellIsReady) {
  TempDir home;
  Harness h(env_for(home, {{"SHELL", "/bin/bash"}}));
  // A delay far beyond the test's patience: only the prompt can release the command.
  json r = h.call("launch_agent", {{"agentCommand", "printf 'agent-%s\\n' ready"}, {"cwd", nullptr}, {"rows", 24},
                                   {"cols", 80}, {"startupDelayMs", 600000}});
  ASSERT_TRUE(r.contains("ok")) << r;
  std::string id = r["ok"];
  ASSERT_TRUE(h.events.wait_output(id, "agent-ready")) << h.events.output(id);
  std::string out = h.events.output(id);
  auto typed = out.find("printf 'agent-%s\\n' ready");
  ASSERT_NE(typed, std::string::npos) << out;
  EXPECT_EQ(out.find("printf", typed + 1), std::string::npos) << "typed twice: " << out;
  // The prompt came first, and the command was typed after it.
  EXPECT_NE(out.find_first_of("#$", 0), std::string::npos);
  EXPECT_LT(out.find_first_of("#$"), typed);

  h.close_input();
  EXPECT_TRUE(h.wait_exit());
  EXPECT_EQ(test::closed_reason(h.events.events(), id), "shutdown");
}

TEST(PtyHarness, AgentCommandsArriveWholeWhenTheShellIsSlowToComeBack) {
  // Each prompt takes the shell a while (as on a busy machine): the command is typed only
  // once the prompt after the interrupt is there, so the shell reads all of it.
  TempDir home;
  const std::filesystem::path bin = home.path() / "bin";
  const std::string agents[] = {"codex", "gemini", "claude"};
  std::filesystem::create_directories(bin);
  for (const auto& a : agents) test::write_file(bin / a, "#!/bin/sh\necho \"agent $(basename \"$0\") started: $*\"\n", true);
  test::write_file(home.path() / ".profile", "PATH=\"$HOME/bin:$PATH\"\nPROMPT_COMMAND='sleep 0.3'\n");
  Harness h(env_for(home, {{"SHELL", "/bin/bash"}}));
  std::vector<std::string> ids;
  for (const auto& a : agents) {
    json r = h.call("launch_agent", {{"agentCommand", a + " --flag"}, {"cwd", nullptr}, {"rows", 24}, {"cols", 80},
                                     {"startupDelayMs", 600000}});
    ASSERT_TRUE(r.contains("ok")) << r;
    ids.push_back(r["ok"]);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& a = agents[i];
    ASSERT_TRUE(h.events.wait_output(ids[i], "agent " + a + " started: --flag")) << h.events.output(ids[i]);
    const std::string out = h.events.output(ids[i]);
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;
    // Interrupt, then the prompt again, then the command.
    const auto interrupt = out.find("^C");
    ASSERT_NE(interrupt, std::string::npos) << out;
    const auto prompt = out.find_first_of("#$", interrupt);
    ASSERT_NE(prompt, std::string::npos) << out;
    EXPECT_NE(out.find(a + " --flag", prompt), std::string::npos) << out;
    EXPECT_EQ(out.find(a + " --flag"), out.find(a + " --flag", prompt)) << "typed before the prompt: " << out;
  }
  h.close_input();
  EXPECT_TRUE(h.wait_exit());
}

TEST(PtyHarness, AgentCommandsArriveWholeAfterAnInterruptTheShellActsOnLate) {
  // As readline does when the interrupt comes just before it reads: it turns bracketed paste
  // off and on again, moves the cursor back over its prompt and reads on, and the interrupt
  // swallows the next key. Nothing more comes until a key does.
  TempDir home;
  const std::filesystem::path shell = home.path() / "late-shell";
  test::write_file(shell,
                   "#!/bin/sh\n"
                   "stty raw -echo\n"
                   "key() { dd bs=1 count=1 2>/dev/null; }\n"
                   "printf '$ '\n"
                   "key >/dev/null\n"
                   "printf '\\033[?2004l\\033[?2004h\\033[C\\033[C'\n"
                   "key >/dev/null\n"
                   "line=; cr=$(printf '\\r')\n"
                   "while c=$(key) && [ \"$c\" != \"$cr\" ]; do line=\"$line$c\"; done\n"
                   "printf 'read <%s>\\n' \"$line\"\n"
                   "sleep 600\n",
                   true);
  Harness h(env_for(home, {{"SHELL", shell.string()}}));
  json r = h.call("launch_agent", {{"agentCommand", "claude --flag"}, {"cwd", nullptr}, {"rows", 24}, {"cols", 80},
                                   {"startupDelayMs", 600000}});
  ASSERT_TRUE(r.contains("ok")) << r;
  const std::string id = r["ok"];
  EXPECT_TRUE(h.events.wait_output(id, "read <claude --flag>")) << h.events.output(id);
  h.close_input();
  EXPECT_TRUE(h.wait_exit());
}

TEST(PtyHarness, LaunchAgentWithoutARecognisedPrompt) {
  TempDir home;
  // A prompt that ends in ":" is not taken for a shell prompt.
  Harness h(env_for(home, {{"SHELL", "/bin/sh"}, {"PS1", "waiting: "}}));
  const json base = {{"cwd", "/no/such/folder"}, {"rows", 24}, {"cols", 80}};

  // No wait at all: typed at once.
  json now = base;
  now["agentCommand"] = "echo now-$((6*7))";
  now["startupDelayMs"] = 0;
  json r = h.call("launch_agent", now);
  ASSERT_TRUE(r.contains("ok")) << r;
  EXPECT_TRUE(h.events.wait_output(r["ok"], "now-42")) << h.events.output(r["ok"]);

  // Closed while it waits: nothing is typed, nobody hears of it, and the end of input is not
  // held up by the pending wait.
  json later = base;
  later["agentCommand"] = "echo later-$((6*7))";
  later["startupDelayMs"] = 600000;
  r = h.call("launch_agent", later);
  ASSERT_TRUE(r.contains("ok")) << r;
  std::string id = r["ok"];
  EXPECT_EQ(h.call("close_pty", {{"sessionId", id}}), json({{"ok", nullptr}}));
  h.close_input();
  EXPECT_TRUE(h.wait_exit());
  EXPECT_EQ(h.events.output(id).find("later-"), std::string::npos);
  EXPECT_EQ(test::closed_reason(h.events.events(), id), "shutdown");
}

TEST(PtyHarness, LaunchAgentLeavesASlowStartUpWhole) {
  // A shell still reading its profile when the wait runs out: the command waits for it, and
  // the profile is not interrupted on the way (what it sets is there when the command runs).
  TempDir home;
  test::write_file(home.path() / ".profile", "sleep 1\nexport QV_MARK=from-profile\n");
  Harness h(env_for(home, {{"SHELL", "/bin/bash"}}));
  json r = h.call("launch_agent", {{"agentCommand", "echo \"mark=$QV_MARK-$((6*7))\""}, {"cwd", nullptr}, {"rows", 24},
                                   {"cols", 80}, {"startupDelayMs", 0}});
  ASSERT_TRUE(r.contains("ok")) << r;
  EXPECT_TRUE(h.events.wait_output(r["ok"], "mark=from-profile-42")) << h.events.output(r["ok"]);
  h.close_input();
  EXPECT_TRUE(h.wait_exit());
}

TEST(PtyHarness, ProgramThatStopsReadingDoesNotHoldUpOtherCommands) {
  TempDir home;
  test::write_file(home.path() / "stuck.sh", "#!/bin/sh\nstty raw -echo\nprintf READY\nexec sleep 600\n", true);
  Harness h(env_for(home));
  json a = h.call("create_pty", {{"shell", (home.path() / "stuck.sh").string()}, {"rows", 24}, {"cols", 80}});
  ASSERT_TRUE(a.contains("ok")) << a;
  std::string stuck = a["ok"];
  // In raw mode the terminal keeps what is typed until the program reads it, so its input
  // buffer fills up and stays full.
  ASSERT_TRUE(h.events.wait_output(stuck, "READY"));

  // Far more than the terminal buffers; the program never reads any of it.
  int big = h.send("write_pty", {{"sessionId", stuck}, {"data", std::string(1 << 20, 'x')}});
  int create = h.send("create_pty", {{"shell", "/bin/sh"}, {"rows", 24}, {"cols", 80}});
  int resize = h.send("resize_pty", {{"sessionId", stuck}, {"rows", 30}, {"cols", 90}});
  EXPECT_EQ(h.answer(big), json({{"ok", nullptr}}));
  json b = h.answer(create);
  ASSERT_TRUE(b.contains("ok")) << b;
  EXPECT_EQ(h.answer(resize), json({{"ok", nullptr}}));
  std::string other = b["ok"];
  h.send("write_pty", {{"sessionId", other}, {"data", "echo B$((2+3))B\r"}});
  EXPECT_TRUE(h.events.wait_output(other, "B5B"));

  h.close_input();
  EXPECT_TRUE(h.wait_exit());
  EXPECT_EQ(test::closed_reason(h.events.events(), stuck), "shutdown");
  EXPECT_EQ(test::closed_reason(h.events.events(), other), "shutdown");
}

TEST(PtyHarness, InputQueueIsBoundedAndKeepsItsOrder) {
  TempDir home;
  // Reads nothing until told to, then reports what it was given.
  test::write_file(home.path() / "late.sh",
                   "#!/bin/sh\nstty raw -echo\nprintf READY\nwhile [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\n"
                   "head -c " + std::to_string(16 << 20) + " | sha256sum | sed 's/^/SUM:/'\nexec sleep 600\n",
                   true);
  Harness h(env_for(home));
  json a = h.call("create_pty", {{"shell", (home.path() / "late.sh").string()}, {"rows", 24}, {"cols", 80}});
  ASSERT_TRUE(a.contains("ok")) << a;
  std::string id = a["ok"];
  ASSERT_TRUE(h.events.wait_output(id, "READY"));

  // Distinct text in each piece, so that a lost or reordered byte changes the sum.
  std::string all;
  auto piece = [&](std::size_t n, char c) {
    std::string p(n, c);
    for (std::size_t i = 0; i < n; i += 4096) p[i] = static_cast<char>('0' + (i / 4096) % 10);
    return p;
  };
  for (auto [n, c] : {std::pair<std::size_t, char>{1 << 20, 'a'}, {(15 << 20) - 65536, 'b'}}) {
    std::string p = piece(n, c);
    EXPECT_EQ(h.call("write_pty", {{"sessionId", id}, {"data", p}}), json({{"ok", nullptr}}));
    all += p;
  }
  // Past 16 MiB waiting: refused whole, with a clear reason.
  json full = h.call("write_pty", {{"sessionId", id}, {"data", piece(131072, 'c')}});
  ASSERT_TRUE(full.contains("err")) << full.dump().substr(0, 200);
  EXPECT_EQ(full["err"].get<std::string>().rfind("Session input queue full: the program is not reading its input", 0), 0u)
      << full["err"];
  std::string tail = piece(65536, 'd');
  EXPECT_EQ(h.call("write_pty", {{"sessionId", id}, {"data", tail}}), json({{"ok", nullptr}}));
  all += tail;

  test::write_file(home.path() / "go", "", false);
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(all.data()), all.size());
  std::string hex;
  for (unsigned char b : sum) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  EXPECT_TRUE(h.events.wait_output(id, "SUM:" + hex)) << h.events.output(id).substr(0, 400);
}

TEST(PtyHarness, BashFindsToolsInTheWidenedPathAndReadsTheProfile) {
  TempDir home;
  std::filesystem::create_directories(home.path() / ".local" / "bin");
  test::write_file(home.path() / ".local" / "bin" / "qv-probe-tool", "#!/bin/sh\necho TOOL-$((6*7))\n", true);
  test::write_file(home.path() / ".profile", "QV_PROFILE=read\n");
  Harness h(env_for(home, {{"PATH", "/usr/bin:/bin"}}));
  json r = h.call("create_pty", {{"shell", "/bin/bash"}, {"rows", 24}, {"cols", 80}});
  ASSERT_TRUE(r.contains("ok")) << r;
  std::string id = r["ok"];
  h.send("write_pty", {{"sessionId", id}, {"data", "qv-probe-tool; echo PROFILE-$QV_PROFILE\r"}});
  EXPECT_TRUE(h.events.wait_output(id, "TOOL-42")) << h.events.output(id);
  EXPECT_TRUE(h.events.wait_output(id, "PROFILE-read")) << h.events.output(id);
}

}  // namespace
}  // namespace qv
