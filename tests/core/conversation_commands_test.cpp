// The session-log scan and the conversation registry file, through the headless harness on
// fixture trees in its temporary HOME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../harness/client.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using qv::testing::Harness;

// An mtime of -1 leaves the time the write gave, so that one second cannot be asked for; -100
// serves as the time before 1970. The check inside returns from this helper alone, and the calling
// test goes on.
void write(const fs::path& p, const std::string& bytes, std::int64_t mtime = -1) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  if (mtime != -1) {
    timespec t[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
  }
}

// Serves links, which `write` does not make. Without AT_SYMLINK_NOFOLLOW the time would go to the
// link's target.
void set_time(const fs::path& p, std::int64_t mtime) {
  timespec t[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The ids a scan answers, in order; every entry must have the three keys in their order.
std::vector<std::string> ids(Harness& h, const std::string& agent, const std::string& dir) {
  const json a = h.call("scan_agent_conversations", {{"agentId", agent}, {"workingDirectory", dir}});
  EXPECT_TRUE(a.contains("ok")) << a.dump();
  std::vector<std::string> out;
  for (const auto& e : a["ok"]) {
    EXPECT_EQ(e.size(), 3u);
    out.push_back(e["conversation_id"].get<std::string>());
  }
  return out;
}

// Names of a folder's entries in the order the system lists them.
std::vector<std::string> listing(const fs::path& dir) {
  // The order is whatever the file system gives. Tests that need it take the listing first and
  // expect the scan to meet the entries in the same order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

const std::string kA = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kB = "0a1b2c3d-0000-4000-8000-00000000000b";
// Upper-case digits are accepted in an id and come back unchanged.
const std::string kC = "0A1B2C3D-0000-4000-8000-00000000000C";

// `cwd` is pasted into the JSON unescaped, so a backslash must arrive already doubled. The second
// line is there because the folder has to come from the first.
std::string meta(const std::string& cwd) { return R"({"type":"session_meta","payload":{"cwd":")" + cwd + R"("}})" "\n{}\n"; }

TEST(ConversationScan, FindsEachAgentsLogsByItsOwnLayout) {
  Harness h;
  const fs::path home = h.home();
  const fs::path claude = home / ".claude" / "projects";
  // The folder name is the path with its slashes turned to hyphens. A log's name needs five
  // hyphen-joined parts and the ending .jsonl. The three rejected files that follow have later
  // times, so any one let in would lead the list.
  write(claude / "-tmp-work-app" / "a-b-c-d-e.jsonl", "", 1'700'000'100);
  write(claude / "-tmp-work-app" / "notes.jsonl", "", 1'700'000'200);
  write(claude / "-tmp-work-app" / "a-b-c-d.jsonl", "", 1'700'000'300);
  write(claude / "-tmp-work-app" / "a-b-c-d-e.json", "", 1'700'000'400);
  write(claude / "-tmp-work-app" / "old-1-2-3-4.jsonl", "", -100);
  // Matching takes full Unicode lower-casing: U+0130 becomes i with U+0307, and a capital sigma at
  // a word's end becomes ς. Lower-casing letter by letter would give σ and miss the path asked for
  // below.
  write(claude / "-TMP-\xC4\xB0STANBUL-\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3" / "g-r-e-e-k.jsonl", "");  // -TMP-İSTANBUL-ΟΔΟΣ
  // A log that is a link keeps the link's own time, not its target's.
  write(home / "target.jsonl", "", 1'600'000'000);
  fs::create_symlink(home / "target.jsonl", claude / "-tmp-work-app" / "l-i-n-k-s.jsonl");
  set_time(claude / "-tmp-work-app" / "l-i-n-k-s.jsonl", 1'700'000'050);

  const fs::path codex = home / ".codex" / "sessions";
  // This log lies in the month's folder, one level too high, so it appears in none of the expected
  // lists despite its late time.
  write(codex / "2025" / "01" / ("rollout-2025-01-14T09-00-00-" + kB + ".jsonl"), meta("/tmp/work/app"), 1'700'000'900);
  write(codex / "2025" / "01" / "15" / ("rollout-2025-01-15T10-00-00-" + kA + ".jsonl"), meta("/tmp/work/app/"), 1'700'000'500);
  // Its first line is no session_meta, so the log has no known folder: it is listed when no folder
  // is asked for, and left out when one is.
  write(codex / "2025" / "01" / "15" / ("rollout-2025-01-15T11-00-00-" + kB + ".jsonl"), "{\"type\":\"turn\"}\n", 1'700'000'600);
  // The JSON holds a single backslash, which counts as a slash: asking for "/" finds this log.
  write(codex / "2025" / "01" / "16" / ("rollout-2025-01-16T11-00-00-" + kC + ".jsonl"), meta("\\\\"), 1'700'000'700);
  // This name and the next two carry no well-formed id: one has a g among the hex digits, one has
  // groups of 8-5-3-4-12 at the right total length, and one has no id. Their folder is "/", so the
  // query for "/" would show them.
  write(codex / "2025" / "01" / "16" / "rollout-2025-01-16T12-00-00-0a1b2c3d-0000-4000-8000-00000000000g.jsonl", meta("/"), 1'700'000'800);
  write(codex / "2025" / "01" / "16" / "rollout-2025-01-16T12-00-00-0a1b2c3d-00000-400-8000-00000000000a.jsonl", meta("/"), 1'700'000'800);
  write(codex / "2025" / "01" / "16" / "rollout-x.jsonl", meta("/"), 1'700'000'800);
  fs::create_symlink(codex / "2025" / "01" / "15" / ("rollout-2025-01-15T10-00-00-" + kA + ".jsonl"),
                     codex / "2025" / "01" / "16" / ("rollout-2025-01-16T13-00-00-" + kB + ".jsonl"));
  // The link's time of 950 puts its kB first in the full list. With its target's 500 it would fall
  // behind kC at 700.
  set_time(codex / "2025" / "01" / "16" / ("rollout-2025-01-16T13-00-00-" + kB + ".jsonl"), 1'700'000'950);

  const fs::path grok = home / ".grok" / "sessions";
  // Four folders down is still read, while deep.json one level further is not. The outer "id" wins
  // over the nested sessionId.
  write(grok / "a" / "b" / "c" / "d" / "top.jsonl", R"({"id":"top","session":{"sessionId":"inner"},"cwd":"/tmp/g"})" "\n{\"x\":1}\n", 1'700'000'010);
  write(grok / "a" / "b" / "c" / "d" / "e" / "deep.json", R"({"id":"deep","cwd":"/tmp/g"})", 1'700'000'020);
  // An empty sessionId is passed over for the next key, and a .json file is parsed whole, across
  // its lines. The folder matches /tmp/g despite its capitals and closing slash.
  write(grok / "pretty.json", "{\n  \"sessionId\": \"\",\n  \"session_id\": \"pretty\",\n  \"workingDirectory\": \"/TMP/G/\"\n}\n", 1'700'000'030);
  write(grok / "meta.jsonl", R"({"meta":{"id":"in-meta","projectPath":"/tmp/g"}})", 1'700'000'040);
  // A number is no id, so this file stays out of both lists.
  write(grok / "noid.json", R"({"cwd":"/tmp/g","sessionId":7})", 1'700'000'050);
  // With no folder recorded, this log shows up when none is asked for.
  write(grok / "nodir.jsonl", R"({"id":"nodir"})", 1'700'000'060);
  write(grok / "broken.json", "{\"id\": ", 1'700'000'070);
  // Opening a pipe for reading normally blocks until a writer comes, so a scan that tried to read
  // this entry would hang the test.
  ASSERT_EQ(::mkfifo((grok / "fifo.json").c_str(), 0600), 0);

  struct Case {
    const char* agent;
    std::string dir;
    std::vector<std::string> expected;
  };
  // Expected ids run from newest to oldest. An unknown agent, or a known one with a capital, gives
  // an empty list and no error. An empty folder means everything for codex and grok but nothing
  // for claude, and a closing slash defeats the match for claude alone.
  const std::vector<Case> cases = {
      {"gemini", "/tmp/work/app", {}},
      {"Claude", "/tmp/work/app", {}},
      {"", "", {}},
      {"claude", "", {}},
      // Full lower-casing on both sides; the link's own time places it; before 1970 is 0.
      {"claude", "/tmp/Work/App", {"a-b-c-d-e", "l-i-n-k-s", "old-1-2-3-4"}},
      {"claude", "/tmp/Work/App/", {}},
      {"claude", "/tmp/i\xCC\x87stanbul/\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", {"g-r-e-e-k"}},  // /tmp/i̇stanbul/οδος
      // The link proves the folder through the log it leads to, and is placed by its own time.
      {"codex", "/TMP/work/app/", {kB, kA}},
      {"codex", "", {kB, kC, kB, kA}},
      {"codex", ".", {kB, kC, kB, kA}},
      {"codex", "/", {kC}},
      {"grok", "/tmp/g", {"in-meta", "pretty", "top"}},
      {"grok", "", {"nodir", "in-meta", "pretty", "top"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(h, c.agent, c.dir), c.expected) << c.agent << " " << c.dir;

  // Projects and log paths as the scan reports them; times in seconds.
  const json claude_answer = h.call("scan_agent_conversations", {{"agentId", "claude"}, {"workingDirectory", "/tmp/work/app"}})["ok"];
  EXPECT_EQ(claude_answer[0], json({{"conversation_id", "a-b-c-d-e"}, {"project_path", (claude / "-tmp-work-app").string()}, {"last_modified", 1'700'000'100}}));
  // Entry 2 is old-1-2-3-4, written with a time of -100 and reported as 0.
  EXPECT_EQ(claude_answer[2]["last_modified"], 0);
  const json codex_answer = h.call("scan_agent_conversations", {{"agentId", "codex"}, {"workingDirectory", "/"}})["ok"];
  // For codex the project path is the log file itself, where claude reports the folder.
  EXPECT_EQ(codex_answer[0]["project_path"], (codex / "2025" / "01" / "16" / ("rollout-2025-01-16T11-00-00-" + kC + ".jsonl")).string());

  // A missing argument is the only error.
  EXPECT_EQ(h.call("scan_agent_conversations", {{"agentId", "claude"}}).value("err", "").rfind("invalid args", 0), 0u);
}

// Folder links are followed, but each folder is walked once: links that lead back up end at
// once, and a folder reached by two ways gives its logs once.
TEST(ConversationScan, FolderLinksLeadRoundNoLoop) {
  Harness h;
  const fs::path home = h.home();
  const fs::path grok = home / ".grok" / "sessions";
  write(grok / "a.json", R"({"id":"a"})", 1'700'000'003);
  write(grok / "x" / "b.json", R"({"id":"b"})", 1'700'000'002);
  write(home / "elsewhere" / "c.json", R"({"id":"c"})", 1'700'000'001);
  fs::create_directory_symlink("..", grok / "x" / "up");
  fs::create_directory_symlink(home / "elsewhere", grok / "x" / "out");
  // Without a record of visited folders, each level would offer 40 ways back to the same place:
  // four levels make 40^4 = 2,560,000 walks, each finding a.json again.
  for (int i = 0; i < 40; ++i) fs::create_directory_symlink(".", grok / ("loop" + std::to_string(100 + i)));

  const fs::path codex = home / ".codex" / "sessions";
  write(codex / "2025" / "01" / "15" / ("rollout-2025-01-15T10-00-00-" + kA + ".jsonl"), meta("/w"), 1'700'000'000);
  // The same day is now reachable under two names, yet kA must come back once.
  fs::create_directory_symlink("15", codex / "2025" / "01" / "again");
  for (int i = 0; i < 40; ++i) {
    fs::create_directory_symlink(".", codex / ("loop" + std::to_string(100 + i)));
    fs::create_directory_symlink("..", codex / "2025" / ("up" + std::to_string(100 + i)));
  }

  // c lies outside the sessions folder and is reached through the link "out".
  EXPECT_EQ(ids(h, "grok", ""), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ids(h, "codex", "/w"), std::vector<std::string>{kA});
}

TEST(ConversationScan, EqualTimesKeepCollectionOrder) {
  Harness h;
  const fs::path dir = h.home() / ".claude" / "projects" / "-w";
  // With equal times the sort has nothing to go by, so it must be stable to leave the logs as the
  // folder listed them.
  for (const char* n : {"p-1-1-1-1", "p-2-2-2-2", "p-3-3-3-3", "p-4-4-4-4"}) write(dir / (std::string(n) + ".jsonl"), "", 1'700'000'000);
  std::vector<std::string> expected;
  // Cuts the six characters of ".jsonl", leaving the id.
  for (const auto& n : listing(dir)) expected.push_back(n.substr(0, n.size() - 6));
  EXPECT_EQ(ids(h, "claude", "/w"), expected);
}

TEST(ConversationScan, GrokStopsListingFoldersPastTwoThousandFiles) {
  Harness h;
  const fs::path root = h.home() / ".grok" / "sessions";
  fs::create_directories(root / "one");
  fs::create_directories(root / "two");
  // Whichever folder the system lists first gets 2001 logs; the other, reached after that, is never read.
  const auto order = listing(root);
  for (int i = 0; i < 2001; ++i) write(root / order[0] / ("f" + std::to_string(i) + ".json"), R"({"id":"f)" + std::to_string(i) + "\"}");
  write(root / order[1] / "late.json", R"({"id":"late"})");
  const auto found = ids(h, "grok", "");
  // The limit is looked at between folders, not within one: the 2001st file of the first folder
  // still counts.
  EXPECT_EQ(found.size(), 2001u);
  EXPECT_EQ(std::count(found.begin(), found.end(), "late"), 0);
}

TEST(ConversationScan, NoHomeNoLogs) {
  // With HOME unset there is no place to search, and the answer is an empty list, not an error.
  // The second harness has a HOME but no session folder.
  Harness unset({}, Harness::Without({"HOME"}));
  EXPECT_EQ(ids(unset, "claude", "/w"), std::vector<std::string>{});
  Harness h;
  EXPECT_EQ(ids(h, "grok", ""), std::vector<std::string>{});
}

TEST(ConversationRegistry, LoadsWhatWasSavedWithoutCreatingAnything) {
  Harness h;
  const fs::path dir = h.home() / ".local" / "share" / "com.quorvaleapp.quorvale";
  const fs::path file = dir / "conversation-registry.json";
  // The whole answer is compared, so this has to stay the harness's first call, with id 1. Null
  // means that no registry was saved yet.
  EXPECT_EQ(h.call("load_conversation_registry"), json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(dir));

  // The text after the bracket makes this invalid JSON on purpose: the registry is stored and
  // returned as plain text, never parsed.
  const std::string text = R"([{"conversationId":"x","presetId":"claude"}] é)";
  EXPECT_EQ(h.call("save_conversation_registry", {{"data", text}})["ok"], nullptr);
  EXPECT_EQ(h.call("save_conversation_registry", {{"data", text + "!"}})["ok"], nullptr);
  EXPECT_EQ(h.call("load_conversation_registry")["ok"], text + "!");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text + "!");
  // Two saves leave one file, with no temporary file beside it.
  EXPECT_EQ(listing(dir), std::vector<std::string>{"conversation-registry.json"});

  write(file, "");
  // An empty file gives empty text, which is distinct from the null for a missing file.
  EXPECT_EQ(h.call("load_conversation_registry")["ok"], "");
  write(file, "[\xff]");
  EXPECT_EQ(h.call("load_conversation_registry")["err"], "stream did not contain valid UTF-8");
}

}  // namespace
