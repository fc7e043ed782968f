// Hostile arguments through the black-box harness: NUL bytes in every argument that names
// a file, links to devices and pipes where a file is read, oversized files, and links
// planted where a file is written. Each refusal leaves everything around it as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "harness/client.hpp"
#include "lib/command_spec.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Makes the parent folders first, so a test can name a file at any depth. An existing file is
// truncated. The temporary stream closes at the end of its statement, so the text is written out
// before the function returns.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened yields an empty
// string, just as an empty file does, so a check against non-empty text also shows that the file
// exists. On a pipe without a writer this would block, which is why snapshot calls it for regular
// files only.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every entry below `dir` as its kind and contents (or link target), links not followed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // The map is sorted by path, so two snapshots compare equal whatever order the directory
  // iteration gives.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    // symlink_status looks at the entry itself. With status, a link to a regular file would be
    // recorded as a file.
    auto st = fs::symlink_status(p);
    std::string v;
    if (fs::is_symlink(st)) v = "link:" + fs::read_symlink(p).string();
    else if (fs::is_regular_file(st)) v = "file:" + slurp(p);
    else if (fs::is_directory(st)) v = "dir";
    else v = "special";
    out[fs::relative(p, dir).string()] = v;
  }
  return out;
}

// The error text of an answer, or "ok:" and its value.
std::string outcome(const json& answer) {
  // The value is dumped as JSON, so a string keeps its quotes: an answer holding victim becomes
  // ok:"victim", and a null value becomes ok:null. The prefix tells a success apart from an error
  // with the same words.
  return answer.contains("err") ? answer["err"].get<std::string>() : "ok:" + answer["ok"].dump();
}

// A harmless value of each kind, for the arguments not under test.
json plain_value(ArgKind kind) {
  switch (kind) {
    case ArgKind::U16:
    case ArgKind::U32:
    case ArgKind::U64:
    case ArgKind::I32:
    case ArgKind::Number: return 1;
    case ArgKind::Bool: return false;
    case ArgKind::TextList:
    case ArgKind::U64List:
    case ArgKind::PathList: return json::array();
    case ArgKind::Bytes: return json::array({1});
    case ArgKind::OptText:
    case ArgKind::OptPath:
    case ArgKind::OptNumber:
    case ArgKind::OptU32:
    case ArgKind::OptU64:
    case ArgKind::OptBool: return nullptr;
    // Kinds not listed above, Path among them, take a string.
    default: return "x";
  }
}

// Each test gets a fresh harness with its work folder inside the harness home. root is the folder
// handed to the explorer commands, while beside and victim.txt lie outside it but inside work, so
// a command that climbs out of root shows up in a snapshot of work.
class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    work = h.home() / "work";
    root = work / "root";
    put(root / "keep.txt", "keep");
    put(root / "sub" / "inner.txt", "inner");
    put(work / "beside" / "b.txt", "beside");
    put(work / "victim.txt", "victim");
  }
  Harness h;
  fs::path work, root;
};

TEST_F(HostileInput, NulInAnyPathArgumentIsRefusedBeforeAnythingHappens) {
  // Taken before the first call and compared after the last one, so a side effect of any call in
  // either loop fails the test.
  const auto before = snapshot(work);
  // The cases the NUL once cut short into something else: "..", ".", "keep.txt".
  struct Case {
    const char* cmd;
    // Strings with a NUL are built with an explicit length, because the constructor from a plain
    // literal stops at the first NUL. For example, keep.txt, the NUL and zzz make 8 + 1 + 3 = 12.
    json args;
    // The argument that carries the NUL, which the error must name.
    const char* key;
  } cases[] = {
      {"explorer_list_dir", {{"root", root.string()}, {"rel", std::string("..\0", 3)}}, "rel"},
      {"explorer_delete", {{"root", root.string()}, {"rel", std::string(".\0", 2)}}, "rel"},
      {"explorer_delete", {{"root", root.string()}, {"rel", std::string("..\0", 3)}}, "rel"},
      {"explorer_delete", {{"root", root.string()}, {"rel", std::string("keep.txt\0zzz", 12)}}, "rel"},
      {"explorer_delete", {{"root", root.string() + std::string("\0/x", 3)}, {"rel", "keep.txt"}}, "root"},
      {"explorer_rename", {{"root", root.string()}, {"rel", "keep.txt"}, {"newName", std::string("../x\0", 5)}}, "newName"},
      {"write_project_file", {{"path", (work / "victim.txt").string() + std::string("\0.json", 6)}, {"content", "x"}}, "path"},
      {"read_text_file", {{"path", (work / "victim.txt").string() + std::string("\0.json", 6)}}, "path"},
      {"save_session_buffer", {{"sessionId", std::string("00000000-0000-4000-8000-000000000000\0", 37)}, {"data", "x"}}, "sessionId"},
  };
  for (const auto& c : cases) {
    std::string got = outcome(h.call(c.cmd, c.args));
    // rfind with position 0 tests for a prefix: it yields 0 only if the text starts with the
    // wanted words. The refused string itself follows the prefix, so the reason is looked for
    // separately below.
    EXPECT_EQ(got.rfind(std::string("invalid args `") + c.key + "` for command `" + c.cmd + "`: invalid value: string ", 0), 0u)
        << c.cmd << ": " << got;
    EXPECT_NE(got.find("expected a path without NUL"), std::string::npos) << got;
  }
  // Every argument that names a file, of every command, refuses it the same way.
  int checked = 0;
  // Walks the command table itself, so a command added there with a path argument is covered
  // without touching this test.
  for (std::size_t i = 0; i < command_count(); ++i) {
    const CommandSpec& spec = command_at(i);
    for (std::size_t k = 0; k < spec.arg_count; ++k) {
      ArgKind kind = spec.args[k].kind;
      if (kind != ArgKind::Path && kind != ArgKind::OptPath && kind != ArgKind::PathList) continue;
      json args = json::object();
      // The other arguments get values of their own kind, so that the argument under test is the
      // one to be refused.
      for (std::size_t j = 0; j < spec.arg_count; ++j) args[spec.args[j].key] = plain_value(spec.args[j].kind);
      // Up to the NUL this is the path of an existing file, so a command that cut the string there
      // would find something to act on.
      const std::string hostile = (root / "keep.txt").string() + std::string("\0", 1);
      // In a list the hostile path comes second, so checking just the first element would not be
      // enough.
      args[spec.args[k].key] = kind == ArgKind::PathList ? json::array({"fine", hostile}) : json(hostile);
      std::string got = outcome(h.call(spec.name, args));
      EXPECT_EQ(got.rfind(std::string("invalid args `") + spec.args[k].key + "` for command `" + spec.name + "`", 0), 0u)
          << spec.name << "." << spec.args[k].key << ": " << got;
      ++checked;
    }
  }
  // Without this the loop would pass silently if the table held no path argument at all.
  EXPECT_GT(checked, 0);
  EXPECT_EQ(snapshot(work), before);
}

TEST_F(HostileInput, ReadsTakeOnlyRegularFilesOfSaneSize) {
  // Opening a pipe that has no writer normally blocks the reader, so a command that simply opened
  // it would hang instead of failing.
  ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", work / "zero-link");
  // The counterpart to zero-link: read_text_file goes by what the link points to, so this one is
  // read and the other is refused.
  fs::create_symlink(work / "victim.txt", work / "file-link");
  {
    // Sparse: no disk space used.
    int fd = ::open((work / "huge.json").c_str(), O_WRONLY | O_CREAT, 0600);
    // One byte over the limit: 64 << 20 is 67108864, so the file is 67108865 bytes long.
    ASSERT_EQ(::ftruncate(fd, (64ll << 20) + 1), 0);
    ::close(fd);
  }
  const std::string id = "00000000-0000-4000-8000-000000000000";
  const fs::path buffers = h.home() / ".local/share/com.quorvaleapp.quorvale/session-buffers";
  // Made by hand so that the pipe and the link can be planted before any buffer has been saved.
  fs::create_directories(buffers);
  ASSERT_EQ(::mkfifo((buffers / (id + ".buf")).c_str(), 0600), 0);
  const std::string id2 = "00000000-0000-4000-8000-000000000001";
  // The expected answer for this buffer mentions the symbolic link, unlike the one for the pipe
  // above.
  fs::create_symlink("/dev/zero", buffers / (id2 + ".buf"));

  struct Case {
    const char* cmd;
    json args;
    // The whole text from outcome, compared for equality, so a change in the wording of an error
    // fails here too.
    std::string expect;
  } cases[] = {
      {"read_text_file", {{"path", (work / "zero-link").string()}}, (work / "zero-link").string() + " is not a regular file"},
      {"read_text_file", {{"path", (work / "file-link").string()}}, "ok:\"victim\""},
      {"read_text_file", {{"path", "/dev/zero"}}, "/dev/zero is not a regular file"},
      {"read_text_file", {{"path", (work / "fifo").string()}}, (work / "fifo").string() + " is not a regular file"},
      {"read_text_file", {{"path", (work / "huge.json").string()}}, (work / "huge.json").string() + " is larger than 64 MiB"},
      {"read_text_file", {{"path", (work / "victim.txt").string()}}, "ok:\"victim\""},
      {"load_session_buffer", {{"sessionId", id}}, id + ".buf is not a regular file"},
      {"load_session_buffer", {{"sessionId", id2}}, id2 + ".buf is not a regular file (a symbolic link)"},
      {"explorer_read_file", {{"root", work.string()}, {"rel", "fifo"}}, "invalid path"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(h.call(c.cmd, c.args)), c.expect) << c.cmd << " " << c.args.dump();
}

TEST_F(HostileInput, WritesReplaceALinkPlantedAtTheTargetAndNeverFollowIt) {
  fs::create_symlink(work / "victim.txt", root / "kanban.json");
  const std::string id = "00000000-0000-4000-8000-000000000002";
  const fs::path buffers = h.home() / ".local/share/com.quorvaleapp.quorvale/session-buffers";
  fs::create_directories(buffers);
  fs::create_symlink(work / "victim.txt", buffers / (id + ".buf"));
  const std::string fifo_id = "00000000-0000-4000-8000-000000000003";
  // A plain open for writing would block here, as nobody reads from the pipe. The save is expected
  // to succeed and leave a regular file in its place.
  ASSERT_EQ(::mkfifo((buffers / (fifo_id + ".buf")).c_str(), 0600), 0);

  EXPECT_EQ(outcome(h.call("write_project_file", {{"path", (root / "kanban.json").string()}, {"content", "{}"}})), "ok:null");
  EXPECT_EQ(outcome(h.call("save_session_buffer", {{"sessionId", id}, {"data", "scrollback"}})), "ok:null");
  EXPECT_EQ(outcome(h.call("save_session_buffer", {{"sessionId", fifo_id}, {"data", "more"}})), "ok:null");

  // Both links pointed at this file, so a write that followed either of them would have changed
  // it.
  EXPECT_EQ(slurp(work / "victim.txt"), "victim");
  // symlink_status is needed here: following the link would find victim.txt, a regular file, and
  // the check would pass with the link still in place.
  for (const fs::path& p : {root / "kanban.json", buffers / (id + ".buf"), buffers / (fifo_id + ".buf")})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
  EXPECT_EQ(slurp(root / "kanban.json"), "{}");
  EXPECT_EQ(outcome(h.call("load_session_buffer", {{"sessionId", id}})), "ok:\"scrollback\"");
  EXPECT_EQ(outcome(h.call("load_session_buffer", {{"sessionId", fifo_id}})), "ok:\"more\"");
  // The scrollback stays private, and no temporary file is left beside the targets.
  EXPECT_EQ(fs::status(buffers / (id + ".buf")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const fs::path& dir : {root, buffers})
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(HostileInput, DownloadsFolderIsReadAtEachCall) {
  auto save = [&] { return outcome(h.call("save_to_downloads", {{"filename", "a.txt"}, {"content", "a"}})); };
  // The expected path goes through the same JSON dump as the answer, so quoting and escaping
  // match.
  EXPECT_EQ(save(), "ok:" + json((h.home() / "Downloads" / "a.txt").string()).dump());
  // Written between two calls on the same harness, so a folder remembered from the first call
  // would send the second file to the wrong place. The comment line must be skipped and $HOME
  // replaced by the harness home.
  put(h.home() / ".config" / "user-dirs.dirs", "# moved\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(save(), "ok:" + json((h.home() / "Fetched" / "a.txt").string()).dump());
  EXPECT_EQ(slurp(h.home() / "Fetched" / "a.txt"), "a");
}

TEST_F(HostileInput, FolderThatCannotBeEnteredIsAnErrorNotEmpty) {
  // Permission bits do not stop root, so the refusal could not be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "root enters every folder";
  // With read but no execute permission the names in the folder can be listed, but its entries
  // cannot be reached.
  fs::permissions(root / "sub", fs::perms::owner_read);
  std::string got = outcome(h.call("explorer_list_dir", {{"root", root.string()}, {"rel", "sub"}}));
  // Restored before the check, so the folder can be entered and removed again whatever the
  // outcome.
  fs::permissions(root / "sub", fs::perms::owner_all);
  EXPECT_EQ(got, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace qv::testing
