// The pieces of a session that need no terminal: text decoding, prompt and query handling,
// event payloads, the reader against a scripted terminal, the environment and the shells.
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/shells.hpp"
#include "pty/batcher.hpp"
#include "pty/env.hpp"
#include "pty/flow.hpp"
#include "pty/reader.hpp"
#include "pty_support.hpp"

namespace qv {
namespace {

using namespace qv::pty;

TEST(DecodeUtf8Carry, Cases) {
  struct Case {
    std::string carry_in, bytes, text, carry_out;
  } cases[] = {
      {"", "plain", "plain", ""},
      {"", "caf\xC3", "caf", "\xC3"},                    // cut inside a character: carried
      {"\xC3", "\xA9!", "\xC3\xA9!", ""},                // and completed by the next read
      {"", "\xF0\x9F\x98", "", "\xF0\x9F\x98"},          // a read of a lone partial character
      {"", "\xFF", "\xEF\xBF\xBD", ""},                  // invalid byte: replaced, nothing carried
      {"", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", ""},  // invalid first: the cut end is replaced too
      {"\xC3", "x", "\xEF\xBF\xBDx", ""},                // a bad carry
      {"", "\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},  // overlong start is invalid, not incomplete
      {"", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", ""},
      // Runs of two- and three-byte characters, and what ends them.
      {"", "\xC3\xA9\xE4\xB8\xAD\xEF\xBF\xBD\xDF\xBFz", "\xC3\xA9\xE4\xB8\xAD\xEF\xBF\xBD\xDF\xBFz", ""},
      {"", "\xC3\xA9\xE4\xB8", "\xC3\xA9", "\xE4\xB8"},
      {"", "\xE4\xB8\xAD\xED\xA0\x80", "\xE4\xB8\xAD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", ""},  // a surrogate
      {"", "\xC3\xA9\xDF\x41", "\xC3\xA9\xEF\xBF\xBD" "A", ""},
      {"", "\xE2\x82\xAC\xC1\x81", "\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD", ""},  // overlong
      {"", "\xE2\x82\xAC\xE2\x28\xA1", "\xE2\x82\xAC\xEF\xBF\xBD(\xEF\xBF\xBD", ""},
  };
  for (const auto& c : cases) {
    std::string carry = c.carry_in;
    EXPECT_EQ(decode_utf8_carry(c.bytes, carry), c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(carry, c.carry_out) << ::testing::PrintToString(c.bytes);
  }
}

TEST(DecodeUtf8Carry, FaultsAnywhereInLongPlainText) {
  // Plain text is skipped in blocks: an invalid, a complete and a cut-off character are
  // found at every offset of a run, and what surrounds them is kept.
  for (std::size_t at = 0; at <= 70; ++at) {
    const std::string before(at, 'a'), after(70 - at, 'b');
    std::string carry;
    EXPECT_EQ(decode_utf8_carry(before + "\xFF" + after, carry), before + "\xEF\xBF\xBD" + after) << at;
    EXPECT_EQ(carry, "");
    EXPECT_EQ(decode_utf8_carry(before + "\xC3\xA9" + after, carry), before + "\xC3\xA9" + after) << at;
    EXPECT_EQ(decode_utf8_carry(before + "\xE2\x82", carry), before) << at;
    EXPECT_EQ(carry, "\xE2\x82");
    EXPECT_EQ(decode_utf8_carry("\xAC" + after, carry), "\xE2\x82\xAC" + after) << at;
    EXPECT_EQ(carry, "");
  }
}

TEST(LooksLikePrompt, Cases) {
  struct Case {
    std::string text;
    bool prompt;
  } cases[] = {
      {"user@host:~> \n", true},
      {"user@host:~$ ", true},
      {"root@host:/# ", true},
      {"% ", true},
      {"\x1b[?2004hroot@vm:~# ", true},
      {"Password: ", false},
      {"host> \x1b[?25h", false},  // ends with the letter of an escape sequence
      {"$" + std::string(300, ' '), false},
      {"$" + std::string(200, ' ') + std::string(55, '\n'), true},  // 256 bytes: the "$" is in the tail
      {"> \xE3\x80\x80\xC2\xA0", true},  // ideographic and no-break spaces are blanks
      {"", false},
      {" \t\r\n", false},
      // The tail starts at a character boundary: a multi-byte character cut by the 256-byte
      // window is skipped whole.
      {"\xE2\x82\xAC" + std::string(254, 'x') + "$", true},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_prompt(c.text), c.prompt) << ::testing::PrintToString(c.text);
}

TEST(ReadingAgainMark, TheLastSwitchDecidesOnceOutputFollowsIt) {
  // Each case: the reads in turn, and what the mark answers to each.
  struct Case {
    std::vector<std::string> reads;
    std::vector<bool> reading;
  } cases[] = {
      {{"\x1b[?2004l\x1b[?2004h\x1b[C\x1b[C"}, {true}},  // back to reading the same line
      {{"^C\x1b[?2004l\r\x1b[?2004h\x1b[?2004l\r\r\n"}, {false}},  // on its way to a new prompt
      // The read ends between the editor's switches on its way to a new prompt.
      {{"^C\x1b[?2004l\x1b[?2004h", "\x1b[?2004l\r\n"}, {false, false}},
      // The read ends right after the switch on; the redraw comes in the next.
      {{"^C\x1b[?2004l\x1b[?2004h", "\x1b[C\x1b[C"}, {false, true}},
      {{"\x1b[?2004hroot@vm:~# "}, {true}},
      {{"\x1b[?2004l\r"}, {false}},
      {{"\x1b[?2004"}, {false}},
      {{"plain output"}, {false}},
  };
  for (const auto& c : cases) {
    ReadingAgainMark mark;
    for (std::size_t i = 0; i < c.reads.size(); ++i)
      EXPECT_EQ(mark.feed(c.reads[i]), c.reading[i]) << ::testing::PrintToString(c.reads) << " read " << i;
  }
}

TEST(JsonString, EscapesExactly) {
  std::string out;
  append_json_string(out, std::string("a\"b\\c\b\t\n\f\r\x1b\x01\x1f\x7f \xC3\xA9/", 18));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u001b\\u0001\\u001f\x7f \xC3\xA9/\"");
  std::string nul;
  append_json_string(nul, std::string("\0", 1));
  EXPECT_EQ(nul, "\"\\u0000\"");
  EXPECT_EQ(pty_output_payload("id", "x\ny"), "{\"sessionId\":\"id\",\"data\":\"x\\ny\"}");
  EXPECT_EQ(session_closed_payload("id", "shutdown"), "{\"sessionId\":\"id\",\"reason\":\"shutdown\"}");
  // Plain runs are passed over in blocks: every character that needs escaping is found at
  // every offset of a long run, also next to another one.
  const std::string specials[] = {"\"", "\\", std::string("\0", 1), "\x1f", "\n", "\x1b", "\"\x01"};
  for (const auto& special : specials) {
    for (std::size_t at = 0; at <= 40; ++at) {
      const std::string text = std::string(at, 'x') + special + "\x7f \xC3\xA9" + std::string(40 - at, '~');
      EXPECT_EQ(json::parse(pty_output_payload("id", text))["data"], text) << at;
      std::string escaped;
      append_json_escaped(escaped, text);
      EXPECT_EQ(escaped.size(), text.size() + json(special).dump().size() - 2 - special.size()) << at;
    }
  }
  // What the front end decodes is the text itself.
  std::string text = "\x1b[31mred\x1b[0m \"q\" \\ \r\n\t\xF0\x9F\x98\x80";
  EXPECT_EQ(json::parse(pty_output_payload("id", text))["data"], text);
}

// ---- the reader against a scripted terminal ---------------------------------------------

class ScriptedReader final : public PtyReader {
 public:
  explicit ScriptedReader(std::vector<std::string> reads) : reads_(reads.begin(), reads.end()) {}
  std::ptrdiff_t read(char* buf, std::size_t cap) override {
    if (reads_.empty()) return 0;
    std::string r = std::move(reads_.front());
    reads_.pop_front();
    EXPECT_LE(r.size(), cap);
    std::copy(r.begin(), r.end(), buf);
    return static_cast<std::ptrdiff_t>(r.size());
  }

 private:
  std::deque<std::string> reads_;
};

class RecordingWriter final : public PtyWriter {
 public:
  explicit RecordingWriter(std::shared_ptr<std::string> sink) : sink_(std::move(sink)) {}
  Result<Unit> write(std::string_view bytes) override {
    sink_->append(bytes);
    return Unit{};
  }

 private:
  std::shared_ptr<std::string> sink_;
};

struct ReaderRun {
  std::string output;   // all "pty-output" text
  std::string answers;  // what was written back to the terminal
  std::optional<std::string> reason;
  bool prompt = false;
  std::vector<std::string> order;  // event names in order
};

ReaderRun run_reader(std::vector<std::string> reads, bool closed_before = false) {
  test::TempDir home;
  test::App app(test::paths_under(home.path()));
  auto answers = std::make_shared<std::string>();
  auto pty = std::make_shared<PtyLock>();
  pty->handles.writer = std::make_unique<RecordingWriter>(answers);
  auto closed = std::make_shared<std::atomic<bool>>(closed_before);
  auto prompt = std::make_shared<PromptFlag>();
  reader_loop(app, "sid", std::make_unique<ScriptedReader>(std::move(reads)), closed, prompt, pty,
              std::make_shared<OutputGate>());
  ReaderRun run;
  run.output = test::output(app, "sid");
  run.answers = *answers;
  run.reason = test::closed_reason(app.events(), "sid");
  run.prompt = prompt->ready;
  for (const auto& e : app.events()) run.order.push_back(e.name);
  return run;
}

TEST(Reader, AnswersAndStripsIdentityQueries) {
  auto run = run_reader({"a\x1b[cb\x1b[>0c", "x\x1b[0cy\x1b[0cz"});
  EXPECT_EQ(run.output, "abxyz");
  // Primary first, then secondary; one answer per kind and read.
  EXPECT_EQ(run.answers, "\x1b[?1;0c\x1b[>0;0;0c\x1b[?1;0c");
}

TEST(Reader, QueriesAfterTwoHundredReadsPassThrough) {
  std::vector<std::string> reads(199, ".");
  reads.push_back("\x1b[>c");  // read 200: answered
  reads.push_back("\x1b[c");   // read 201: passed on unanswered
  auto run = run_reader(reads);
  EXPECT_EQ(run.output, std::string(199, '.') + "\x1b[c");
  EXPECT_EQ(run.answers, "\x1b[>0;0;0c");
}

TEST(Reader, QuerySplitAcrossReadsIsNotRecognised) {
  auto run = run_reader({"out\x1b[", "c more"});
  EXPECT_EQ(run.output, "out\x1b[c more");
  EXPECT_EQ(run.answers, "");
}

TEST(Reader, CarriesCharactersAcrossReadsAndReportsItsEnd) {
  auto run = run_reader({"caf\xC3", "\xA9 \xF0\x9F", "\x98\x80", "\xFF", "tail\xE2\x82"});
  // The cut character at the very end is never shown.
  EXPECT_EQ(run.output, "caf\xC3\xA9 \xF0\x9F\x98\x80\xEF\xBF\xBDtail");
  EXPECT_EQ(run.reason, "reader-died");
  ASSERT_FALSE(run.order.empty());
  EXPECT_EQ(run.order.back(), "pty-session-closed");
}

TEST(Reader, PromptIsJudgedPerRead) {
  EXPECT_FALSE(run_reader({"loading...\n", "Password: "}).prompt);
  EXPECT_TRUE(run_reader({"motd\n", "user@host:~$ ", "more"}).prompt);
}

TEST(Reader, ClosedSessionEndsWithShutdown) {
  auto run = run_reader({"dropped"}, /*closed_before=*/true);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.reason, "shutdown");
}

TEST(Batcher, KeepsEveryByteInOrderWithinTheSizeBound) {
  test::TempDir home;
  test::App app(test::paths_under(home.path()));
  auto channel = std::make_shared<TextChannel>();
  std::thread batcher([&] { output_batcher(channel, app, "sid", std::make_shared<OutputGate>()); });
  std::string sent;
  for (int i = 0; i < 2000; ++i) {
    std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97) * 40, 'a' + i % 26) + ";";
    sent += piece;
    channel->send(std::move(piece));
  }
  channel->close_sender();
  batcher.join();
  std::string got;
  for (const auto& e : app.events()) {
    ASSERT_EQ(e.name, "pty-output");
    std::string data = e.payload["data"];
    EXPECT_FALSE(data.empty());
    EXPECT_LE(data.size(), kBatchMaxBytes + 96 * 40 + 6);  // the limit plus the piece that passed it
    got += data;
  }
  EXPECT_EQ(got, sent);
}

TEST(Batcher, OutputThatPausesGoesOutWithoutWaitingForMore) {
  // The batcher is woken only for the first text after a pause or for a full batch; a text
  // followed by silence must still be emitted on its own, again after each pause.
  test::TempDir home;
  test::App app(test::paths_under(home.path()));
  auto channel = std::make_shared<TextChannel>();
  std::thread batcher([&] { output_batcher(channel, app, "sid", std::make_shared<OutputGate>()); });
  const std::vector<std::string> texts = {"one", "two", "three"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    channel->send(texts[i]);
    EXPECT_TRUE(app.wait_for("pty-output", [&](const auto& events) { return events.size() == i + 1; })) << texts[i];
  }
  channel->close_sender();
  batcher.join();
  const auto events = app.events("pty-output");
  ASSERT_EQ(events.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(events[i].payload["data"], texts[i]);
}

TEST(Utf16Units, CountsAsThePageDoes) {
  struct Case {
    std::string text;
    std::uint64_t units;
  } cases[] = {
      {"", 0}, {"plain ascii\x1b[0m", 15}, {"caf\xC3\xA9", 4}, {"\xE2\x82\xAC", 1},
      {"\xF0\x9F\x98\x80", 2},  // beyond U+FFFF: a surrogate pair
      {std::string(1000, 'x') + "\xEF\xBF\xBD" + std::string(37, 'y'), 1038},
  };
  std::vector<Case> all_cases(std::begin(cases), std::end(cases));
  // Long texts of every width, past the point where the counts are gathered up (4080 bytes).
  std::string mixed;
  for (int i = 0; i < 1000; ++i) mixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 1 + 1 + 2 units
  all_cases.push_back({mixed + "z", 5001});
  all_cases.push_back({std::string(9000, '\xF0'), 18000});
  all_cases.push_back({std::string(9000, '\x80'), 0});
  for (const auto& c : all_cases) EXPECT_EQ(utf16_units(c.text), c.units) << c.text.size();
}

TEST(OutputGate, PausesForTheSlowestWindowAndForgetsSilentOnes) {
  using namespace std::chrono_literals;
  OutputGate gate(100, 40, 50ms, 1000);
  std::atomic<bool> stop{false};
  gate.sent(1000);  // before any window acknowledged: nobody to wait for
  EXPECT_FALSE(gate.paused());
  gate.acknowledge("main", 5);  // counted from now on
  gate.acknowledge("other", 0);
  gate.sent(101);
  EXPECT_TRUE(gate.paused());
  gate.acknowledge("main", 101);
  EXPECT_TRUE(gate.paused()) << "the other window is still 101 behind";
  gate.acknowledge("other", 60);
  EXPECT_TRUE(gate.paused()) << "41 is above the low mark";
  gate.acknowledge("other", 1);
  EXPECT_FALSE(gate.paused());
  gate.wait_until_open(stop);  // returns at once

  gate.sent(200);
  gate.forget("other");
  EXPECT_TRUE(gate.paused());
  // "main" stops acknowledging altogether: after the stall limit it is not waited for.
  gate.wait_until_open(stop);
  EXPECT_FALSE(gate.paused());
  EXPECT_EQ(gate.outstanding(), 0u);

  // Its next acknowledgement counts it in again with everything sent meanwhile still to do.
  gate.sent(300);
  EXPECT_FALSE(gate.paused());
  gate.acknowledge("main", 150);
  EXPECT_EQ(gate.outstanding(), 350u);
  EXPECT_TRUE(gate.paused());
  gate.acknowledge("main", 310);
  EXPECT_FALSE(gate.paused());

  // A window that stalls again is not waited for, but its backlog is bounded: past the stall
  // cap the reader stops until it acknowledges.
  gate.sent(200);
  gate.wait_until_open(stop);
  gate.sent(700);
  EXPECT_FALSE(gate.paused()) << "940 outstanding, under the cap";
  gate.sent(61);
  EXPECT_TRUE(gate.paused());
  EXPECT_EQ(gate.outstanding(), 1001u);
  std::atomic<bool> stopped{true};
  gate.wait_until_open(stopped);  // still paused: only the stop flag ends the wait
  EXPECT_TRUE(gate.paused());
  gate.acknowledge("main", 961);
  EXPECT_FALSE(gate.paused());
  gate.sent(500);
  std::thread closer([&] { gate.close(); });
  gate.wait_until_open(stop);  // the session closing wakes the reader
  closer.join();
}

TEST(OutputGate, SessionsBusyAtOnceShareTheHighMark) {
  auto share = std::make_shared<FlowShare>();
  const std::uint64_t share_of_two = std::max(kFlowMinShare, kFlowSharedWindow / 2);
  OutputGate a(share), b(share);
  a.acknowledge("main", 0);
  b.acknowledge("main", 0);
  // One busy session holds the whole mark.
  a.sent(kFlowHighMark);
  EXPECT_FALSE(a.paused());
  EXPECT_EQ(share->busy(), 1u);
  // A second one makes each hold its share.
  b.sent(share_of_two + 1);
  EXPECT_EQ(share->busy(), 2u);
  EXPECT_TRUE(b.paused());
  a.sent(1);
  EXPECT_TRUE(a.paused());
  // Once the other is done, the whole mark is back.
  b.acknowledge("main", share_of_two + 1);
  EXPECT_FALSE(b.paused());
  EXPECT_EQ(share->busy(), 1u);
  a.acknowledge("main", kFlowHighMark + 1 - kFlowLowMark);
  EXPECT_FALSE(a.paused());
  // A closed session no longer counts.
  b.sent(kFlowBusyMark + 1);
  EXPECT_EQ(share->busy(), 2u);
  b.close();
  EXPECT_EQ(share->busy(), 1u);
}

// ---- environment and program ----------------------------------------------------------

TEST(SessionEnv, BuildsInOrder) {
  std::string path = "/usr/bin:/bin", home = "/home/u", wt = "wt-own";
  SessionEnvInput in;
  in.base = Env({{"TERM", "dumb"}, {"NO_COLOR", "1"}, {"no_color", "kept"}, {"CLAUDECODE", "1"}, {"AI_AGENT", "x"},
                 {"KEEP", "me"}, {"PATH", "/old"}});
  in.session_id = "11111111-2222-4333-8444-555555555555";
  in.rows = 0;
  in.cols = 7;
  in.injected = {{"NO_COLOR", "from-vault"}, {"API_KEY", "secret"}, {"PATH", "/vault/path"}};
  in.process_path = &path;
  in.process_home = &home;
  in.process_wt_session = &wt;
  Env env = build_session_env(in);
  auto get = [&](const char* k) { return env.get(k) ? *env.get(k) : std::string("<unset>"); };
  EXPECT_EQ(get("QUORVALE_SESSION"), in.session_id);
  EXPECT_EQ(get("TERM"), "xterm-256color");
  EXPECT_EQ(get("COLORTERM"), "truecolor");
  EXPECT_EQ(get("CLAUDECODE"), "<unset>");
  EXPECT_EQ(get("AI_AGENT"), "<unset>");
  EXPECT_EQ(get("NO_COLOR"), "from-vault");  // injected after the removals
  EXPECT_EQ(get("no_color"), "kept");        // names are case-sensitive here
  EXPECT_EQ(get("API_KEY"), "secret");
  EXPECT_EQ(get("KEEP"), "me");
  EXPECT_EQ(get("PATH"), "/home/u/.claude/local:/home/u/.local/bin:/home/u/.npm-global/bin:/usr/bin:/bin");
  EXPECT_EQ(get("WT_SESSION"), "wt-own");
  EXPECT_EQ(get("COLUMNS"), "7");
  EXPECT_EQ(get("LINES"), "0");
}

TEST(SessionEnv, FreshWtSessionPerSessionUnlessInherited) {
  SessionEnvInput in;
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) seen.insert(*build_session_env(in).get("WT_SESSION"));
  EXPECT_EQ(seen.size(), 3u);
  for (const auto& v : seen) EXPECT_TRUE(std::regex_match(v, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << v;
  std::string bad = "\xFF";
  in.process_wt_session = &bad;  // not valid UTF-8: as if unset
  EXPECT_NE(*build_session_env(in).get("WT_SESSION"), bad);
}

TEST(SessionEnv, WidenPath) {
  auto widen = [](std::optional<std::string> path, std::optional<std::string> home) {
    return widen_path(path ? &*path : nullptr, home ? &*home : nullptr);
  };
  // No empty entry (the current folder) when PATH was unset or empty.
  EXPECT_EQ(widen(std::nullopt, "/h"), "/h/.claude/local:/h/.local/bin:/h/.npm-global/bin");
  EXPECT_EQ(widen("", "/h"), "/h/.claude/local:/h/.local/bin:/h/.npm-global/bin");
  // Folders already on PATH are not added twice; the test is on the text, so a longer
  // folder name with the same beginning counts too.
  EXPECT_EQ(widen("/h/.local/bin:/usr/bin", "/h"), "/h/.claude/local:/h/.npm-global/bin:/h/.local/bin:/usr/bin");
  EXPECT_EQ(widen("/h/.npm-global/bin-old", "/h"), "/h/.claude/local:/h/.local/bin:/h/.npm-global/bin-old");
  EXPECT_EQ(widen("/usr/bin", std::nullopt), "/usr/bin");
  EXPECT_EQ(widen("/usr/bin", ""), "/usr/bin");
  EXPECT_EQ(widen(std::nullopt, std::nullopt), "");

  SessionEnvInput in;
  in.base = Env(std::vector<Env::Var>{{"PATH", "/inherited"}});
  EXPECT_EQ(build_session_env(in).get("PATH"), nullptr);  // nothing to search: PATH unset, not empty
}

TEST(ShellArgs, ByFileName) {
  using V = std::vector<std::string>;
  const V bash = {"--login", "-i"}, ps = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-NoLogo"};
  struct Case {
    const char* program;
    V args;
  } cases[] = {
      {"/bin/bash", bash},        {"bash", bash},           {"/usr/local/bin/BASH", bash},
      {"/bin/sh", {}},            {"/usr/bin/zsh", {}},     {"/opt/bash-tools/bin/sh", {}},
      {"/usr/bin/fish", {}},      {"/opt/microsoft/powershell/7/pwsh", ps},
      {"/usr/bin/PWSH", ps},      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_args(c.program), c.args) << c.program;
}

TEST(Shells, DefaultAndCatalogue) {
  std::set<std::string> files = {"/bin/bash", "/usr/bin/zsh", "/bin/sh", "/opt/pw/pwsh", "/usr/local/bin/fish"};
  ShellProbe p;
  p.is_exec = [&](const std::string& f) { return files.count(f) > 0; };
  p.etc_shells = {"/bin/sh", "/bin/bash", "/usr/bin/bash", "/usr/bin/zsh", "/bin/gone-zsh"};
  p.path = "/nowhere::/opt/pw:/usr/local/bin";

  p.shell_env = "/usr/local/bin/fish";
  EXPECT_EQ(pick_default_shell(p), "/usr/local/bin/fish");
  p.shell_env = "/no/such/shell";
  p.login_shell = "/usr/bin/zsh";
  EXPECT_EQ(pick_default_shell(p), "/usr/bin/zsh");
  p.login_shell = "/usr/sbin/nologin";
  EXPECT_EQ(pick_default_shell(p), "/bin/bash");
  files.erase("/bin/bash");
  EXPECT_EQ(pick_default_shell(p), "/bin/sh");
  files.erase("/bin/sh");
  EXPECT_EQ(pick_default_shell(p), "/bin/sh");  // the last resort, left to the spawn to fail
  files.insert({"/bin/bash", "/bin/sh"});

  p.shell_env = "fish";  // a bare name is looked up on PATH
  auto cat = build_shell_catalog(p);
  std::vector<std::string> rows;
  for (const auto& s : cat) rows.push_back(s.path + "|" + s.name + "|" + s.shell_type);
  EXPECT_EQ(rows, (std::vector<std::string>{"/opt/pw/pwsh|PowerShell 7+|powershell7", "/bin/bash|Bash|bash",
                                            "/usr/bin/zsh|Zsh|zsh", "/usr/local/bin/fish|Fish|fish",
                                            "/bin/sh|POSIX sh|sh"}));
  files.clear();
  EXPECT_TRUE(build_shell_catalog(p).empty());
}

TEST(ResolveProgram, NeverSearchesTheCurrentFolder) {
  test::TempDir dir;
  test::write_file(dir.path() / "tool", "#!/bin/sh\n", true);
  test::write_file(dir.path() / "plain", "data");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string empty_entries = "::/nonexistent:";
  EXPECT_EQ(resolve_program("tool", &empty_entries), std::nullopt);
  std::string with_dir = "/nonexistent:" + dir.str();
  EXPECT_EQ(resolve_program("tool", &with_dir), dir.str() + "/tool");
  EXPECT_EQ(resolve_program("plain", &with_dir), std::nullopt);  // not executable
  EXPECT_EQ(resolve_program("./tool", nullptr), dir.str() + "/./tool");
  EXPECT_EQ(resolve_program("", &with_dir), std::nullopt);
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace qv
