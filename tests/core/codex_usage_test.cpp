// The Codex usage read-out through the headless harness, on rollout files in its temporary HOME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../harness/client.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using qv::testing::Harness;

// This is 256 × 1024 bytes, the stretch at a file's end that the command is expected to examine.
// The last cases size their files from it, so it has to equal the command's own limit.
constexpr std::size_t kTail = 262'144;

// The arguments are pasted in as raw JSON, so a case can pass null or a percent in quotes. `extra`
// lands beside "primary" inside "rate_limits" and must bring its own leading comma. No line end is
// added; callers join the lines.
std::string snap(const std::string& primary, const std::string& extra = "") {
  return R"({"timestamp":"t","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":)" + primary + extra + "}}}";
}
const std::string kForty = snap(R"({"used_percent":40})");

// A file of exactly `size` bytes: `head`, a line of padding, then `tail`.
std::string sized(const std::string& head, const std::string& tail, std::size_t size) {
  // The 1 is the line end after the padding: size 10 with a head of 3 and a tail of 2 gives 3 + 4
  // + 1 + 2. The subtraction is unsigned, so `size` must be at least head + tail + 1 or it wraps
  // round.
  const std::size_t pad = size - head.size() - tail.size() - 1;
  return head + std::string(pad, 'x') + "\n" + tail;
}

struct Case {
  const char* name;
  // Order matters: the loop below gives the first file the older time that `usage` expects.
  std::vector<std::pair<std::string, std::string>> files;  // path below .codex, content
  std::string expected;  // the answer text, or "err:" and the error text
};

// Builds the exact answer text, so key order and number form count: 40.0 must appear as 40.0, not
// 40. `secondary` and `resets` are pasted in as they stand.
std::string usage(double used, const char* secondary = "null", const char* resets = "null") {
  return std::string(R"({"observedAt":1700000000500,"resetsAt":)") + resets + R"(,"secondaryPercent":)" + secondary +
         R"(,"usedPercent":)" + json(used).dump() + "}";
}

TEST(CodexUsage, ReadsTheLastSnapshotOfTheNewestRolloutFile) {
  const std::string day = "sessions/2025/06/07/";
  // The two cases of kTail + 1 bytes lose their first byte. In one that is a spare x. In the other
  // it is 0xC3, and the 0xA9 left at the front is not valid UTF-8 by itself, so the cut line must
  // go before the text is checked.
  const std::vector<Case> cases = {
      {"no sessions folder", {{"other/x", ""}}, "err:NO_DATA:no ~/.codex/sessions directory"},
      {"files at the wrong depth",
       {{"sessions/rollout-a.jsonl", kForty}, {"sessions/2025/rollout-a.jsonl", kForty}, {"sessions/2025/06/rollout-a.jsonl", kForty},
        {"sessions/2025/06/07/08/rollout-a.jsonl", kForty}},
       "err:NO_DATA:no rollout files found"},
      {"capitalised names are no rollout files", {{day + "Rollout-a.jsonl", kForty}, {day + "rollout-a.JSONL", kForty}}, "err:NO_DATA:no rollout files found"},
      {"an empty later day falls back to the day before",
       {{"sessions/2025/06/07/rollout-a.jsonl", kForty}, {"sessions/2025/06/08/notes.txt", ""}}, usage(40.0)},
      {"the greatest name wins, whatever the times",
       {{day + "rollout-b.jsonl", snap(R"({"used_percent":12.5})")}, {day + "rollout-a.jsonl", kForty}}, usage(12.5)},
      {"primary alone", {{day + "rollout-a.jsonl", kForty + "\n"}}, usage(40.0)},
      {"secondary and an integer reset",
       {{day + "rollout-a.jsonl", snap(R"({"used_percent":7,"resets_at":1750000000})", R"(,"secondary":{"used_percent":12})")}},
       usage(7.0, "12.0", "1750000000")},
      {"a floating reset is none", {{day + "rollout-a.jsonl", snap(R"({"used_percent":7,"resets_at":1.5})")}}, usage(7.0)},
      {"the last qualifying line counts; unquoted marker, null primary and text percent are passed over",
       {{day + "rollout-a.jsonl", snap(R"({"used_percent":3})") + "\r\n" + kForty + "\r\n" +
                                       R"({"payload":{"type":token_count,"rate_limits":{"primary":{"used_percent":9}}}})" "\n" +
                                       snap("null") + "\n" + snap(R"({"used_percent":"50"})")}},
       usage(40.0)},
      {"an empty newest file", {{day + "rollout-b.jsonl", ""}, {day + "rollout-a.jsonl", kForty}}, "err:NO_DATA:no rate-limit snapshot in newest rollout file"},
      {"exactly 256 KiB is read whole", {{day + "rollout-a.jsonl", sized(kForty + "\n", "", kTail)}}, usage(40.0)},
      // One byte more: reading starts at the second byte, so the first line is whole again and examined last.
      {"256 KiB and one byte is read from the second byte", {{day + "rollout-a.jsonl", sized("x" + kForty + "\n", "", kTail + 1)}}, usage(40.0)},
      {"a cut inside a multi-byte character drops the cut line",
       {{day + "rollout-a.jsonl", sized("\xC3\xA9\xC3\xA9\xC3\xA9\n" + kForty + "\n", "", kTail + 1)}}, usage(40.0)},
      {"invalid UTF-8 in the tail", {{day + "rollout-a.jsonl", kForty + "\n\xFF\n"}}, "err:IO:stream did not contain valid UTF-8"},
  };

  Harness h;
  for (const auto& c : cases) {
    const fs::path codex = h.home() / ".codex";
    // One harness serves every case, so what the last case wrote must go first, or its rollout
    // files would be found again.
    fs::remove_all(codex);
    for (const auto& [rel, content] : c.files) {
      const fs::path p = codex / rel;
      fs::create_directories(p.parent_path());
      // The unnamed stream closes at the end of this statement. A write still pending after
      // `utimensat` would overwrite the time set there.
      std::ofstream(p, std::ios::binary) << content;
      // The file that should be read comes first in each case; the others are written later, so
      // only name order can pick it.
      const bool chosen = rel == c.files.front().first;
      // The half second shows that milliseconds are kept: 1'700'000'000 s and 500'000'000 ns give
      // the observedAt of 1700000000500.
      const timespec when{chosen ? 1'700'000'000 : 1'700'000'100, 500'000'000};
      const timespec t[2] = {when, when};
      ::utimensat(AT_FDCWD, p.c_str(), t, 0);
    }
    const json a = h.call("get_codex_usage");
    if (c.expected.rfind("err:", 0) == 0) {
      // Dropping the four characters of "err:" leaves the code and the text, such as "IO:stream
      // did not contain valid UTF-8". An answer without "err" gives "" here and fails.
      EXPECT_EQ(a.value("err", ""), c.expected.substr(4)) << c.name << ": " << a.dump();
    } else {
      // The answer is a string that itself holds JSON, and it is compared as text.
      EXPECT_EQ(a.value("ok", ""), c.expected) << c.name << ": " << a.dump();
    }
  }
}

}  // namespace
