// Plain file commands: reading and writing by path, the private temporary folder and
// Downloads, through the dispatcher and through the black-box harness.
#include <cstdio>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "explorer_support.hpp"

namespace qv::testing {
namespace {

// Checks the commands that read and write by plain path, into the private temporary folder and
// into Downloads, mostly by comparing the answer and then looking at the disk. The fixture calls
// them in process with all folders below one temporary folder. The last test instead starts the
// harness as a separate program, feeds it one JSON request per line and matches the answers by id,
// which shows that the folders are found through the environment.
class FileCommands : public ::testing::Test {
 protected:
  Reply call(const std::string& cmd, const json& args) { return app.call(cmd, args); }

  // The order of these three matters: paths needs base, and app needs paths. Keeping paths lets a
  // test work out where a file should land.
  TempDir base;
  Paths paths = paths_in(base.path());
  Client app{paths};
};

TEST_F(FileCommands, ReadTextFile) {
  // A byte order mark and a CRLF must come back unchanged; reading does not tidy the text.
  put(base.path() / "k.json", "\xEF\xBB\xBF{\"a\":1}\r\n");
  put(base.path() / "empty", "");
  // The byte 0xFF cannot occur in UTF-8, so this file has to be refused and not repaired.
  put(base.path() / "bad", "a\xFF");
  // Three kinds of absence answer null: no file, no folder, and a path that runs through a file,
  // which the system reports as a different error. A folder at the path is an error, not an
  // absence.
  struct Case {
    fs::path path;
    std::string expect;  // JSON answer, or "err:" + text
  } cases[] = {
      {base.path() / "k.json", ojson("\xEF\xBB\xBF{\"a\":1}\r\n").dump()},
      {base.path() / "empty", R"("")"},
      {base.path() / "missing", "null"},
      {base.path() / "missing-dir" / "x", "null"},
      {base.path() / "k.json" / "x", "null"},
      {base.path(), "err:Is a directory (os error 21)"},
      {base.path() / "bad", "err:stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = call("read_text_file", {{"path", c.path.string()}});
    EXPECT_EQ(r.ok ? r.value.dump() : "err:" + r.error, c.expect) << c.path;
  }
}

// Links are followed to what they name; whatever is no regular file, or is too large, is
// refused at once, without a read that could wait (a FIFO without a writer, a terminal).
TEST_F(FileCommands, ReadTextFileFollowsLinksAndRefusesSpecialFiles) {
  const fs::path d = base.path();
  put(d / "board.json", "{\"cards\":[]}");
  fs::create_symlink("board.json", d / "kanban.json");
  fs::create_symlink(d / "kanban.json", d / "link-to-link");
  fs::create_symlink("gone", d / "dangling");
  fs::create_symlink("loop-b", d / "loop-a");
  fs::create_symlink("loop-a", d / "loop-b");
  fs::create_directory_symlink(".", d / "dir-link");
  // Without a writer, an ordinary open of a FIFO for reading blocks, so a wrong order of checks
  // would hang the test and not merely fail it.
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", d / "fifo-link");
  // This device delivers bytes without end, so a read up to the end of the file would not finish.
  fs::create_symlink("/dev/zero", d / "device-link");
  fs::create_symlink("/dev/tty", d / "tty-link");
  {
    std::ofstream big(d / "big.txt");
  }
  // 64 << 20 is 67108864 bytes, and one more is the smallest size over the limit. Being sparse,
  // the file costs almost no disk space.
  fs::resize_file(d / "big.txt", (64ull << 20) + 1);  // sparse
  fs::create_symlink("big.txt", d / "big-link");
  // The error texts name the path as the caller gave it, so fifo-link appears in its message and
  // not the fifo it leads to.
  struct Case {
    std::string name;
    std::string expect;
  } cases[] = {
      {"kanban.json", ojson("{\"cards\":[]}").dump()},
      {"link-to-link", ojson("{\"cards\":[]}").dump()},
      {"dangling", "null"},
      {"loop-a", "err:Too many levels of symbolic links (os error 40)"},
      {"dir-link", "err:Is a directory (os error 21)"},
      {"fifo", "err:" + (d / "fifo").string() + " is not a regular file"},
      {"fifo-link", "err:" + (d / "fifo-link").string() + " is not a regular file"},
      {"device-link", "err:" + (d / "device-link").string() + " is not a regular file"},
      {"big.txt", "err:" + (d / "big.txt").string() + " is larger than 64 MiB"},
      {"big-link", "err:" + (d / "big-link").string() + " is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    auto r = call("read_text_file", {{"path", (d / c.name).string()}});
    EXPECT_EQ(r.ok ? r.value.dump() : "err:" + r.error, c.expect) << c.name;
  }
  // Without a terminal the open fails on its own; with one it is refused like any device.
  auto tty = call("read_text_file", {{"path", (d / "tty-link").string()}});
  EXPECT_FALSE(tty.ok);

  // The task board's round trip on a linked .gitignore: read through the link, written back
  // with its line (the write replaces the link by a file, never writing through it).
  put(d / "shared-ignore", "node_modules/\n");
  fs::create_symlink("shared-ignore", d / ".gitignore");
  EXPECT_EQ(call("read_text_file", {{"path", (d / ".gitignore").string()}}).value, "node_modules/\n");
  ASSERT_TRUE(call("write_project_file", {{"path", (d / ".gitignore").string()}, {"content", "node_modules/\nkanban.json\n"}}).ok);
  EXPECT_EQ(call("read_text_file", {{"path", (d / ".gitignore").string()}}).value, "node_modules/\nkanban.json\n");
  EXPECT_EQ(slurp(d / "shared-ignore"), "node_modules/\n");
}

TEST_F(FileCommands, WriteProjectFileCreatesFoldersAndRefusesParentSegments) {
  // Not even "proj" exists yet, so the first write has to make three folders.
  const fs::path p = base.path() / "proj" / "a" / "b" / "kanban.json";
  EXPECT_TRUE(call("write_project_file", {{"path", p.string()}, {"content", "{}\n"}}).value.is_null());
  EXPECT_EQ(slurp(p), "{}\n");
  EXPECT_TRUE(call("write_project_file", {{"path", p.string()}, {"content", "x"}}).ok);
  // The old content was longer; without truncation the file would now read "x}" and a newline.
  EXPECT_EQ(slurp(p), "x");  // truncated and overwritten
  // A name with two dots in it is no step upwards.
  EXPECT_TRUE(call("write_project_file", {{"path", (base.path() / "proj" / "notes..txt").string()}, {"content", "n"}}).ok);
  EXPECT_EQ(slurp(base.path() / "proj" / "notes..txt"), "n");
  for (std::string bad : {"/..", "/a/../b", "..\\x", "a/..", ".."}) {
    // Entries with a leading slash are appended to the project folder to give absolute paths, such
    // as proj/a/../b; the others are sent as relative paths. The backslash form is refused too,
    // though Linux would take it as part of a name.
    auto path = bad.front() == '/' ? (base.path() / "proj").string() + bad : bad;
    EXPECT_EQ(call("write_project_file", {{"path", path}, {"content", "x"}}).error,
              "Path traversal denied: path must not contain '..'")
        << path;
  }
  // The two dots pass the check, and the failure comes from the system, because notes..txt is a
  // file and cannot hold another.
  EXPECT_EQ(call("write_project_file", {{"path", (base.path() / "proj" / "notes..txt" / "x").string()}, {"content", "x"}}).error,
            "Not a directory (os error 20)");
}

TEST_F(FileCommands, WriteTempFileGoesIntoAPrivateFolder) {
  auto r = call("write_temp_file", {{"content", "tmp"}, {"filename", "a..b.txt"}});
  ASSERT_TRUE(r.ok) << r;
  // The answer is the full path of the new file, which the caller needs because it gave only a
  // name.
  EXPECT_EQ(r.value, (paths.temp / "a..b.txt").string());
  EXPECT_EQ(slurp(paths.temp / "a..b.txt"), "tmp");
  struct stat st {};
  ASSERT_EQ(::stat(paths.temp.c_str(), &st), 0);
  // The fixture makes just the parent of this folder, so the mode seen here is the one the command
  // gave it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((paths.temp / "a..b.txt").c_str(), &st), 0);
  // Masks out the owner's bits: what matters is that group and others have no access.
  EXPECT_EQ(st.st_mode & 0077, 0u);

  for (const char* bad : {"a/b", "a\\b", "..", "/abs"})
    EXPECT_EQ(call("write_temp_file", {{"content", "x"}, {"filename", bad}}).error,
              "Invalid filename: must not contain path separators or '..'")
        << bad;

  // A link planted at the file's name is not followed.
  put(base.path() / "victim.txt", "v");
  // This works only after the first call has made the folder. A single link gives the same error
  // text as a cycle, because the system uses one error for both when links must not be followed.
  fs::create_symlink(base.path() / "victim.txt", paths.temp / "planted.txt");
  EXPECT_EQ(call("write_temp_file", {{"content", "x"}, {"filename", "planted.txt"}}).error,
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(slurp(base.path() / "victim.txt"), "v");
}

TEST_F(FileCommands, WriteTempFileRefusesAFolderThatIsNotPrivate) {
  const std::string refused = "temporary folder " + paths.temp.string() + " is not a private folder of this user";
  fs::create_directories(paths.temp);
  // Unlike the mode passed when a folder is made, this one is not narrowed by the umask, so the
  // folder really is open to everyone.
  fs::permissions(paths.temp, fs::perms(0777));
  EXPECT_EQ(call("write_temp_file", {{"content", "x"}, {"filename", "f"}}).error, refused);
  // Removing without recursion throws on a folder that is not empty, so this also shows that the
  // refused call left no file in it.
  fs::remove(paths.temp);
  // The target was made by mkdtemp, so it belongs to this user with mode 0700. The link itself is
  // all there is to object to, and a check that followed it would pass.
  fs::create_directory_symlink(base.path(), paths.temp);  // a link in place of the folder
  EXPECT_EQ(call("write_temp_file", {{"content", "x"}, {"filename", "f"}}).error, refused);
  EXPECT_FALSE(fs::exists(base.path() / "f"));
  // Giving a folder to another user takes root rights, so this part is skipped for ordinary users.
  if (::geteuid() == 0) {  // a folder another user made first
    fs::remove(paths.temp);
    fs::create_directory(paths.temp);
    // With the mode correct, the owner is the one thing left that can cause the refusal.
    fs::permissions(paths.temp, fs::perms(0700));
    ASSERT_EQ(::chown(paths.temp.c_str(), 65534, 65534), 0);
    EXPECT_EQ(call("write_temp_file", {{"content", "x"}, {"filename", "f"}}).error, refused);
  }
}

TEST_F(FileCommands, SaveToDownloadsStaysInsideDownloads) {
  const fs::path dl = paths.downloads();
  // Folders in the name are made below Downloads as needed, and a second save under the same name
  // replaces the content.
  auto r = call("save_to_downloads", {{"filename", "claude/skills/kanban/SKILL.md"}, {"content", "one"}});
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.value, (dl / "claude/skills/kanban/SKILL.md").string());
  EXPECT_TRUE(call("save_to_downloads", {{"filename", "claude/skills/kanban/SKILL.md"}, {"content", "two"}}).ok);
  EXPECT_EQ(slurp(dl / "claude/skills/kanban/SKILL.md"), "two");
  // Inner "." and empty parts drop out, leaving a/b/c.md; a leading "./" is refused in the list
  // below.
  EXPECT_TRUE(call("save_to_downloads", {{"filename", "a/./b//c.md"}, {"content", "c"}}).ok);
  EXPECT_EQ(slurp(dl / "a/b/c.md"), "c");

  for (const char* bad : {"/etc/x.md", "C:x.md", "c:\\x.md", "\\x.md", "\\\\srv\\share\\x", "../x.md", "a/../../x.md",
                          "a\\..\\x.md", "./x.md", "."}) {
    EXPECT_EQ(call("save_to_downloads", {{"filename", bad}, {"content", "x"}}).error,
              std::string("invalid download filename: ") + bad);
    // Both commands apply the same rule to names and repeat the refused name in the error.
    EXPECT_EQ(call("save_binary_to_downloads", {{"filename", bad}, {"data", {1}}}).error,
              std::string("invalid download filename: ") + bad);
  }
  EXPECT_FALSE(fs::exists(base.path() / "x.md"));
  // The empty name passes the check and names the folder itself.
  EXPECT_EQ(call("save_to_downloads", {{"filename", ""}, {"content", "x"}}).error, "Is a directory (os error 21)");
}

TEST_F(FileCommands, SaveBinaryToDownloadsWritesBytesAndMakesNoFolders) {
  // Needed because this command does not make folders, as the second half of the test shows.
  fs::create_directories(paths.downloads());
  // The bytes travel as a JSON array of numbers; zero, 255 and both line-end characters would
  // reveal any handling as text.
  auto r = call("save_binary_to_downloads", {{"filename", "shot.png"}, {"data", {0, 255, 10, 13}}});
  ASSERT_TRUE(r.ok) << r;
  // The explicit length is required: the literal starts with a zero byte and would otherwise give
  // an empty string.
  EXPECT_EQ(slurp(paths.downloads() / "shot.png"), std::string("\0\xFF\n\r", 4));
  EXPECT_EQ(call("save_binary_to_downloads", {{"filename", "new/shot.png"}, {"data", {1}}}).error,
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(paths.downloads() / "new"));
}

// ---- black box: the harness takes its folders from the environment -----------------------

std::vector<json> run_harness(const std::string& env, const std::vector<json>& requests, const fs::path& dir) {
  const fs::path in = dir / "requests.jsonl", out = dir / "answers.jsonl";
  {
    // The inner block closes the stream, so all requests are on disk before the harness starts
    // reading.
    std::ofstream f(in);
    for (const auto& r : requests) f << r.dump() << "\n";
  }
  // The cleared environment keeps the user's real HOME and XDG settings out of the run.
  // ASAN_OPTIONS is expanded by the shell beforehand and so survives. The paths stand unquoted in
  // the command, so they must not contain spaces.
  std::string cmd = "env -i PATH=/usr/bin:/bin ASAN_OPTIONS=\"$ASAN_OPTIONS\" " + env + " " + QV_HARNESS_PATH + " < " + in.string() + " > " + out.string();
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<json> lines;
  std::ifstream f(out);
  // A line that is not JSON makes parse throw, so stray output from the harness fails the test.
  for (std::string line; std::getline(f, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST(FileCommandsHarness, FoldersComeFromTheEnvironment) {
  TempDir base;
  const fs::path home = base.path() / "home", runtime = base.path() / "run";
  fs::create_directories(home / ".config");
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms(0700));
  // $HOME is written literally, as in a real user-dirs file; the harness has to expand it itself
  // to arrive at home/Fetched.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# user dirs\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  const std::string root = (base.path() / "ws").string();
  put(base.path() / "ws" / "a.txt", "A");
  auto lines = run_harness("HOME=" + home.string() + " XDG_RUNTIME_DIR=" + runtime.string(),
                           {
                               {{"id", 1}, {"cmd", "save_to_downloads"}, {"args", {{"filename", "n.md"}, {"content", "n"}}}},
                               {{"id", 2}, {"cmd", "write_temp_file"}, {"args", {{"filename", "t"}, {"content", "t"}}}},
                               {{"id", 3}, {"cmd", "explorer_read_file"}, {"args", {{"root", root}, {"rel", "a.txt"}}}},
                               {{"id", 4}, {"cmd", "explorer_list_dir"}, {"args", {{"root", root}}}},
                               {{"id", 5}, {"cmd", "explorer_watch_start"}, {"args", {{"root", root}}}},
                           },
                           base.path());
  ASSERT_EQ(lines.size(), 5u);
  std::map<int, json> by_id;
  // Looking answers up by id means the test does not depend on the order in which they arrive.
  for (const auto& l : lines) by_id[l["id"].get<int>()] = l;
  EXPECT_EQ(by_id[1]["ok"], (home / "Fetched" / "n.md").string());
  EXPECT_EQ(slurp(home / "Fetched" / "n.md"), "n");
  EXPECT_EQ(by_id[2]["ok"], (runtime / "quorvale" / "t").string());
  EXPECT_EQ(by_id[3]["ok"]["content"], "A");
  // Request 4 leaves out rel on purpose: a missing key is an error for that request alone, and the
  // other four still succeed.
  EXPECT_EQ(by_id[4]["err"], "invalid args `rel` for command `explorer_list_dir`: command explorer_list_dir missing required key rel");
  // The watch answers its key, the canonical root.
  EXPECT_EQ(by_id[5]["ok"], fs::canonical(root).string());
}

}  // namespace
}  // namespace qv::testing
