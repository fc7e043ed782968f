// Scrollback buffer files, through the headless harness as the front end calls them, on
// a temporary application data folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A lower-case, hyphenated UUID; the same value in upper case is among the ids that must be
// refused.
const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Gives each test its own root folder and drives the harness as a separate process with JSON lines
// in and out. Tests prepare or inspect files under dir() directly, between calls, so what they
// check is the state on disk.
class SessionBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and a random number keep tests running at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("qv-buffers-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Has to agree with the XDG_DATA_HOME that call() sets, or the tests would look in a folder the
  // harness never uses.
  fs::path app_data() const { return root_ / "data" / "com.quorvaleapp.quorvale"; }
  fs::path dir() const { return app_data() / "session-buffers"; }

  // Runs the requests through one harness process; answers by request index.
  std::vector<json> call(const std::vector<json>& requests) {
    std::ofstream in(root_ / "in.jsonl");
    for (std::size_t i = 0; i < requests.size(); ++i) {
      json r = requests[i];
      // The index serves as the id, so answers can be put back in request order whatever order
      // they are printed in.
      r["id"] = i;
      in << r.dump() << "\n";
    }
    // Closed explicitly to flush it: the harness reads this file while the stream object is still
    // in scope.
    in.close();
    // Both HOME and XDG_DATA_HOME point below the test's root, which keeps the harness away from
    // the real user's data.
    const std::string cmd = "env HOME='" + root_.string() + "' XDG_DATA_HOME='" + (root_ / "data").string() + "' '" +
                            QV_HARNESS_PATH + "' < '" + (root_ / "in.jsonl").string() + "' > '" +
                            (root_ / "out.jsonl").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // A request that gets no answer leaves a null here. Output lines without an id are skipped,
    // and an id outside the range makes at() throw.
    std::vector<json> answers(requests.size());
    std::ifstream out(root_ / "out.jsonl");
    std::string line;
    while (std::getline(out, line)) {
      json j = json::parse(line);
      if (j.contains("id")) answers.at(j["id"].get<std::size_t>()) = j;
    }
    return answers;
  }
  // Each use starts a new harness process, so only what was written to disk carries over from one
  // call to the next.
  json one(const std::string& cmd, json args) { return call({{{"cmd", cmd}, {"args", std::move(args)}}})[0]; }

  void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete on
    // return.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Sets a file's modification time to now + offset seconds.
  void age(const fs::path& p, std::int64_t offset) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {now, now};
    // utimensat takes the access time first and the modification time second, so only the latter
    // is shifted; a negative offset lies in the past.
    times[1].tv_sec += offset;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  }

  fs::path root_;
};

TEST_F(SessionBuffers, SaveReplacesWholeFileAndLoadReadsItBack) {
  // Mixes escape sequences, CRLF, UTF-8 characters of two, three and four bytes, quotes and a
  // backslash, which would reveal any change made on the way through JSON.
  const std::string text = "\x1b[32muser@host\x1b[0m:~$ ls\r\ncaf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80\r\n\"quoted\" \\ back";
  // The first save is twice as long as the second, so an overwrite that didn't shorten the file
  // would leave a tail behind.
  auto a = call({{{"cmd", "save_session_buffer"}, {"args", {{"sessionId", kId}, {"data", text + text}}}},
                 {{"cmd", "save_session_buffer"}, {"args", {{"sessionId", kId}, {"data", text}}}},
                 {{"cmd", "load_session_buffer"}, {"args", {{"sessionId", kId}}}}});
  EXPECT_EQ(a[0], json({{"id", 0}, {"ok", nullptr}}));
  EXPECT_EQ(a[1], json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(a[2]["ok"], text);

  const fs::path file = dir() / (kId + ".buf");
  std::ifstream f(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), text) << "exactly the data, no framing";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SessionBuffers, RefusesIdsThatAreNotSessionIds) {
  const char* ids[] = {"../escape", "a/b", "a\\b", "two..dots", "..", "", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                       "0f8fad5b-d9cb-469f-a165-70867728950e/", "0f8fad5bxd9cb-469f-a165-70867728950e", "x.buf"};
  std::vector<json> requests;
  for (const char* id : ids) {
    requests.push_back({{"cmd", "save_session_buffer"}, {"args", {{"sessionId", id}, {"data", "x"}}}});
    requests.push_back({{"cmd", "load_session_buffer"}, {"args", {{"sessionId", id}}}});
  }
  auto a = call(requests);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i]["err"], "Invalid session ID") << requests[i].dump();
  // Refusal must come before any folder is created. This also rules out "../escape" having landed
  // one level above the buffers folder.
  EXPECT_FALSE(fs::exists(app_data()));
  EXPECT_FALSE(fs::exists(root_ / "escape.buf"));
}

TEST_F(SessionBuffers, LoadAnswersNullForNoFileAndAnErrorForBadText) {
  EXPECT_EQ(one("load_session_buffer", {{"sessionId", kId}}), json({{"id", 0}, {"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(dir())) << "loading creates nothing";
  // In turn: a byte that never occurs in UTF-8, a three-byte character missing its last byte, the
  // surrogate U+D800, and a slash encoded in two bytes instead of one.
  for (const std::string bad : {"ok \xff", "cut \xe2\x9c", "surrogate \xed\xa0\x80", "overlong \xc0\xaf"}) {
    write_file(dir() / (kId + ".buf"), bad);
    EXPECT_EQ(one("load_session_buffer", {{"sessionId", kId}})["err"], "stream did not contain valid UTF-8") << bad;
  }
}

TEST_F(SessionBuffers, CleanupRemovesOnlyOldBufFilesAndCountsWhatItRemoved) {
  EXPECT_EQ(one("cleanup_session_buffers", {{"maxAgeDays", 7}})["ok"], 0);
  EXPECT_FALSE(fs::exists(dir())) << "a clean-up that finds no folder creates none";

  constexpr std::int64_t kWeek = 7 * 86400;
  // The boundary cases differ in slack. One second past the week is enough for old.buf, since it
  // only grows older, while recent.buf gets 60 seconds so that it is still under the limit when
  // the harness runs. The other names show that the suffix must be lower-case, come last and have
  // something before it.
  struct File {
    const char* name;
    std::int64_t offset;  // modification time relative to now, seconds
    bool removed;
  } files[] = {
      {"old.buf", -kWeek - 1, true},
      {"older.buf", -30 * 86400, true},
      {"recent.buf", -kWeek + 60, false},
      {"future.buf", 3600, false},
      {"OLD.BUF", -30 * 86400, false},
      {"old.txt", -30 * 86400, false},
      {"old.buf.bak", -30 * 86400, false},
      {".buf", -30 * 86400, false},
  };
  for (const auto& f : files) {
    write_file(dir() / f.name, "text");
    age(dir() / f.name, f.offset);
  }
  // A folder named like a buffer cannot be removed as a file: left alone, not counted.
  fs::create_directories(dir() / "folder.buf");
  age(dir() / "folder.buf", -30 * 86400);

  // Only old.buf and older.buf count.
  EXPECT_EQ(one("cleanup_session_buffers", {{"maxAgeDays", 7}})["ok"], 2);
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir() / f.name), !f.removed) << f.name;
  EXPECT_TRUE(fs::is_directory(dir() / "folder.buf"));
}

TEST_F(SessionBuffers, CleanupAgeLimitAtTheExtremes) {
  write_file(dir() / "a.buf", "x");
  // The LL suffix matters: 50 × 365 × 86,400 is 1,576,800,000, but the same style of product soon
  // leaves 32 bits as the years go up.
  age(dir() / "a.buf", -50LL * 365 * 86400);
  // A limit too large to express in time keeps every file instead of wrapping around
  // (days x 86,400 seconds overflows 64 bits from 213,503,982,334,602 days on).
  auto a = call({{{"cmd", "cleanup_session_buffers"}, {"args", {{"maxAgeDays", 18446744073709551615ull}}}},
                 {{"cmd", "cleanup_session_buffers"}, {"args", {{"maxAgeDays", 213503982334602ull}}}},
                 {{"cmd", "cleanup_session_buffers"}, {"args", {{"maxAgeDays", -1}}}}});
  // The second limit is the telling one: 213,503,982,334,602 × 86,400 would wrap to 61,184
  // seconds, about 17 hours, and the 50-year-old file would be deleted.
  EXPECT_EQ(a[0]["ok"], 0);
  EXPECT_EQ(a[1]["ok"], 0);
  EXPECT_TRUE(a[2]["err"].get<std::string>().starts_with("invalid args `maxAgeDays`"));
  EXPECT_TRUE(fs::exists(dir() / "a.buf"));

  write_file(dir() / "b.buf", "x");
  age(dir() / "b.buf", -1);
  // With a limit of zero days one second of age is enough, so b.buf goes together with a.buf,
  // which outlived the calls above.
  EXPECT_EQ(one("cleanup_session_buffers", {{"maxAgeDays", 0}})["ok"], 2);
}

}  // namespace
