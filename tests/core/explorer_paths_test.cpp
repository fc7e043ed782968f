// Resolution of workspace paths: which rels reach which entries, links in and out of the
// root, and that no operation ever touches anything outside the root.
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "explorer/root.hpp"
#include "explorer_support.hpp"

namespace qv::testing {
namespace {

// Runs explorer commands through the dispatcher against a workspace "ws" and a sibling folder
// "outside" that share one temporary folder. Every test starts from docs/a.md in the workspace and
// secret.txt beside it, then checks either the answer to a path or the state of the disk
// afterwards. The containment tests take a snapshot of everything but the workspace before the
// commands run and compare it with one taken later, so the snapshot has to come after the last
// intended change outside.
class ExplorerPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root = base.path() / "ws";
    outside = base.path() / "outside";
    put(root / "docs" / "a.md", "A");
    put(outside / "secret.txt", "S");
  }
  Reply call(const std::string& cmd, json args) { return app.call(cmd, args); }
  Reply read(const std::string& rel) { return call("explorer_read_file", {{"root", root.string()}, {"rel", rel}}); }

  // Declared ahead of app because app's paths are built from it; destruction runs in reverse, so
  // the client is gone before the folder is removed.
  TempDir base;
  fs::path root, outside;
  Client app{paths_in(base.path())};
};

TEST_F(ExplorerPaths, SpellingsOfOneRelReachTheSameFile) {
  // On Linux a backslash is an ordinary character in a name, and a trailing slash after a file is
  // an error. Both spellings work here because the rel is split into parts and not handed to the
  // system as it stands.
  for (const char* rel : {"docs/a.md", "docs\\a.md", "docs//a.md", "./docs/a.md", "docs/./a.md/"}) {
    auto r = read(rel);
    ASSERT_TRUE(r.ok) << rel << " " << r;
    EXPECT_EQ(r.value["content"], "A") << rel;
  }
  // "" and "." both name the root.
  for (const char* rel : {"", "."}) {
    auto r = call("explorer_list_dir", {{"root", root.string()}, {"rel", rel}});
    ASSERT_TRUE(r.ok) << r;
    EXPECT_EQ(r.value["entries"][0]["name"], "docs");
  }
}

TEST_F(ExplorerPaths, RefusesRelsThatCouldLeaveTheRootBeforeLookingAtIt) {
  std::string missing_root = (base.path() / "no-such-root").string();
  // "docs/.." and "docs/../a.md" would end up inside the root and are refused all the same: the
  // spelling decides, not the place it leads to.
  for (const char* rel : {"..", "docs/../a.md", "docs/..", "/docs", "\\docs", "C:docs", "c:\\docs", "\\\\srv\\share"}) {
    EXPECT_EQ(read(rel).error, "invalid path") << rel;
    // The root is not looked at: a missing one changes nothing.
    EXPECT_EQ(call("explorer_stat", {{"root", missing_root}, {"rel", rel}}).error, "invalid path") << rel;
    EXPECT_EQ(call("explorer_stat", {{"root", ""}, {"rel", rel}}).error, "no workspace root") << rel;
  }
  // ".." only counts as a whole part.
  put(root / "a..b" / "..c", "ok");
  // A plain search for two dots in the text would refuse both parts of this rel.
  EXPECT_TRUE(read("a..b/..c").ok);
}

TEST_F(ExplorerPaths, MissingRootsAndFoldersGiveTheSystemsText) {
  const std::string enoent = "No such file or directory (os error 2)";
  EXPECT_EQ(call("explorer_list_dir", {{"root", (base.path() / "gone").string()}, {"rel", ""}}).error, enoent);
  // A missing file in a folder that is there resolves (so that a write can create it)...
  EXPECT_EQ(read("docs/new.md").value, ojson({{"kind", "missing"}}));
  // A missing file is an answer and not an error: null from stat, a "missing" kind from read.
  EXPECT_TRUE(call("explorer_stat", {{"root", root.string()}, {"rel", "docs/new.md"}}).value.is_null());
  // ...one in a missing folder does not.
  EXPECT_EQ(read("nope/new.md").error, enoent);
  // Writing makes the file but not the folders above it, so a mistyped folder leaves nothing
  // behind.
  EXPECT_EQ(call("explorer_write_file", {{"root", root.string()}, {"rel", "nope/new.md"}, {"content", "x"}}).error, enoent);
  EXPECT_FALSE(fs::exists(root / "nope"));
}

// Relative targets are resolved from the folder that holds the link, here the root itself:
// "../ws/docs" goes up to the temporary folder and down again into docs, while ".." stops at the
// temporary folder and so lies outside.
TEST_F(ExplorerPaths, LinksCountByWhereTheyLead) {
  fs::create_directory_symlink("docs", root / "in");
  fs::create_symlink(root / "docs" / "a.md", root / "abs-in");
  fs::create_directory_symlink(outside, root / "out");
  fs::create_symlink("../outside/secret.txt", root / "out-file");
  fs::create_directory_symlink("../ws/docs", root / "around");  // leaves the root and comes back
  fs::create_directory_symlink("..", root / "up");
  fs::create_symlink("loop", root / "loop");

  EXPECT_EQ(read("in/a.md").value["content"], "A");
  EXPECT_EQ(read("abs-in").value["content"], "A");
  EXPECT_EQ(read("around/a.md").value["content"], "A");
  // "out/new.txt" does not exist, yet the answer is a refusal and not "missing", so a caller
  // learns nothing about what is there.
  for (const char* rel : {"out/secret.txt", "out", "out-file", "up", "up/outside/secret.txt", "out/new.txt"})
    EXPECT_EQ(read(rel).error, "invalid path") << rel;
  // A cycle leads nowhere, neither in nor out, so the system's own error comes through.
  EXPECT_EQ(read("loop").error, "Too many levels of symbolic links (os error 40)");

  // A root that is itself a link counts as the folder it leads to.
  put(root / "pic.png", "png");
  fs::create_directory_symlink(root, base.path() / "ws-link");
  auto r = call("explorer_read_file", {{"root", (base.path() / "ws-link/").string()}, {"rel", "pic.png"}});
  // The answered path is built on the canonical root, so it names ws and not ws-link.
  EXPECT_EQ(r.value["path"], (fs::canonical(root) / "pic.png").string()) << r;
}

TEST_F(ExplorerPaths, DanglingLinksCannotCarryAWriteOutside) {
  // Opening such a link for creation would normally make the file it names, which is how a write
  // could escape although nothing exists there yet.
  fs::create_symlink(outside / "planted.txt", root / "dangling-out");
  fs::create_symlink("../outside/planted-dir/x", root / "dangling-out-deep");
  fs::create_symlink("docs/made-here.txt", root / "dangling-in");
  const json ws = root.string();
  for (const char* cmd : {"explorer_create_file", "explorer_create_dir"})
    EXPECT_EQ(call(cmd, {{"root", ws}, {"rel", "dangling-out"}}).error, "invalid path") << cmd;
  EXPECT_EQ(call("explorer_write_file", {{"root", ws}, {"rel", "dangling-out"}, {"content", "x"}}).error, "invalid path");
  // Only the failure is pinned down, not its text; here even the folder of the link's target is
  // missing.
  EXPECT_FALSE(call("explorer_create_file", {{"root", ws}, {"rel", "dangling-out-deep"}}).ok);
  EXPECT_FALSE(fs::exists(outside / "planted.txt"));
  EXPECT_FALSE(fs::exists(outside / "planted-dir"));

  // A dangling link that stays inside the root may be written through.
  ASSERT_TRUE(call("explorer_create_file", {{"root", ws}, {"rel", "dangling-in"}}).ok);
  EXPECT_TRUE(fs::is_regular_file(root / "docs" / "made-here.txt"));
}

TEST_F(ExplorerPaths, ModificationTimesInWholeMilliseconds) {
  put(root / "t.txt", "");
  // Sets access and modification time to the same instant and returns what stat answers. It uses
  // EXPECT because ASSERT returns without a value and would not compile in a lambda that yields
  // one.
  auto mtime_at = [&](time_t sec, long nsec) {
    struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
    EXPECT_EQ(::utimensat(AT_FDCWD, (root / "t.txt").c_str(), ts, 0), 0);
    auto r = call("explorer_stat", {{"root", root.string()}, {"rel", "t.txt"}});
    EXPECT_TRUE(r.ok) << r;
    return r.value;
  };
  EXPECT_EQ(mtime_at(0, 0).dump(), R"({"mtimeMs":0.0,"size":0.0})");
  // 1999900 ns is 1.9999 ms; the fraction is cut off, not rounded, which gives 1.0.
  EXPECT_EQ(mtime_at(0, 1999900).dump(), R"({"mtimeMs":1.0,"size":0.0})");
  // One day before 1970 would be negative and is answered as 0.
  EXPECT_EQ(mtime_at(-86400, 5).dump(), R"({"mtimeMs":0.0,"size":0.0})");
  // 1700000000 s is 1700000000000 ms, and 123999999 ns adds 123 whole milliseconds.
  EXPECT_EQ(mtime_at(1700000000, 123999999).dump(), R"({"mtimeMs":1700000000123.0,"size":0.0})");
}

// Helpers shared by the containment tests below.

// Everything under `dir` (links not followed) with its kind, size, contents or target,
// and the times of folders, so that any change shows.
std::map<std::string, std::string> snapshot(const fs::path& dir, const fs::path& skip) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    if (p == skip) {
      // Keeps the walk from descending into the skipped folder; the continue alone would leave out
      // just its own entry.
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // A folder's modification time changes whenever an entry in it is made, removed or renamed, so
    // even a file that was created and deleted again between two snapshots shows.
    std::string v = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size);
    if (S_ISLNK(st.st_mode)) v += "->" + fs::read_symlink(p).string();
    else if (S_ISREG(st.st_mode)) v += "=" + slurp(p);
    else if (S_ISDIR(st.st_mode)) v += "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    out[p.string()] = v;
  }
  // The folder `dir` itself is not listed. Rebuilding the workspace changes its time, and that
  // must not count as a difference.
  return out;
}

// Replaces the workspace with a fresh tree of real entries, links inward, links outward, dangling
// links, a cycle and a FIFO. remove_all deletes links without following them, so clearing the old
// tree leaves the outside alone.
void build_tree(const fs::path& root, const fs::path& outside) {
  std::error_code ec;
  fs::remove_all(root, ec);
  put(root / "d1" / "d2" / "f.txt", "f");
  put(root / "f.txt", "root file");
  fs::create_directory_symlink("d1", root / "lin");
  fs::create_directory_symlink(root / "d1" / "d2", root / "d1" / "labs");
  fs::create_directory_symlink(outside, root / "lout");
  fs::create_symlink(outside / "secret.txt", root / "d1" / "lfile");
  fs::create_symlink(outside / "planted", root / "ldang");
  // From d1/d2 three steps up reach the temporary folder, so this names outside/deep/planted,
  // whose folder does not exist either.
  fs::create_symlink("../../../outside/deep/planted", root / "d1" / "d2" / "ldang2");
  fs::create_symlink("d1/missing", root / "ldangin");
  fs::create_directory_symlink("..", root / "lup");
  fs::create_directory_symlink("../..", root / "d1" / "lup2");
  fs::create_symlink("loop", root / "loop");
  ::mkfifo((root / "d1" / "pipe").c_str(), 0600);
}

TEST_F(ExplorerPaths, RandomOperationsNeverTouchAnythingOutsideTheRoot) {
  put(outside / "sub" / "s.txt", "sub");
  build_tree(root, outside);
  const auto before = snapshot(base.path(), root);
  // There is no ".." here, so the way up goes through the links: "lup/outside/secret.txt" spells a
  // route to the file outside. Empty parts give doubled or leading slashes.
  const char* pool[] = {"d1", "d2", "f.txt", "lin", "labs", "lout", "lfile", "ldang", "ldang2", "ldangin", "lup",
                        "lup2", "loop", "pipe", "new", "x", ".", "", "outside", "ws", "secret.txt", "s.txt", "sub"};
  const char* names[] = {"n.txt", "f.txt", "secret.txt", "LOUT", "x", "d1", "ws"};
  const char* commands[] = {"explorer_list_dir",    "explorer_read_file", "explorer_write_file", "explorer_stat",
                            "explorer_create_file", "explorer_create_dir", "explorer_rename",    "explorer_delete",
                            "explorer_duplicate"};
  const unsigned seed = 20240607;
  // The standard fixes this generator's sequence for a given seed, and taking remainders avoids
  // the library's own distributions, so a failing step can be repeated.
  std::mt19937 rng(seed);
  auto pick = [&](auto& arr) { return arr[rng() % std::size(arr)]; };
  for (int i = 0; i < 1500; ++i) {
    // Deletes and renames wear the tree down; 1500 steps give 25 fresh trees.
    if (i % 60 == 0) build_tree(root, outside);
    std::string rel;
    int n = static_cast<int>(rng() % 4) + 1;
    for (int k = 0; k < n; ++k) {
      if (k) rel += (rng() % 4 == 0) ? "\\" : "/";
      rel += pick(pool);
    }
    std::string cmd = pick(commands);
    json args = {{"root", root.string()}, {"rel", rel}};
    if (cmd == "explorer_write_file") args["content"] = "written";
    if (cmd == "explorer_rename") args["newName"] = pick(names);
    auto r = call(cmd, args);
    // The reply itself is not judged, since success and refusal are both fine. Stopping at the
    // first difference makes the printed step the one that caused it.
    ASSERT_EQ(snapshot(base.path(), root), before) << "seed " << seed << " step " << i << ": " << cmd << " " << rel << " -> " << r;
    // The snapshot skips the root, so its survival needs a check of its own; a rel such as "."
    // aims a delete straight at it.
    ASSERT_TRUE(fs::is_directory(root)) << cmd << " " << rel;
  }
}

TEST_F(ExplorerPaths, LinksSwappedInDuringUseLeadNowhereOutside) {
  // A thread keeps exchanging a real folder and a file of the root with links that lead
  // outside, while commands work through them; whatever each call answers, nothing
  // outside may change.
  fs::create_directory(root / "sw");
  put(root / "t.txt", "t");
  fs::create_directory_symlink(outside, root / "sw-link");
  fs::create_symlink(outside / "secret.txt", root / "t-link");
  const auto before = snapshot(base.path(), root);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Holding the root by descriptor lets the thread swap names in it directly. An exchange is
    // atomic, so each name is present at every moment, either as the real entry or as the link.
    int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY);
    while (!stop.load()) {
      ::renameat2(dir, "sw", dir, "sw-link", RENAME_EXCHANGE);
      ::renameat2(dir, "t.txt", dir, "t-link", RENAME_EXCHANGE);
    }
    ::close(dir);
  });
  const json ws = root.string();
  for (int i = 0; i < 3000; ++i) {
    // Seven names in rotation make later rounds meet entries left by earlier ones.
    std::string name = "f" + std::to_string(i % 7);
    call("explorer_write_file", {{"root", ws}, {"rel", "sw/" + name}, {"content", "x"}});
    call("explorer_create_file", {{"root", ws}, {"rel", "sw/c" + name}});
    call("explorer_create_dir", {{"root", ws}, {"rel", "sw/d" + name}});
    call("explorer_write_file", {{"root", ws}, {"rel", "t.txt"}, {"content", "overwritten"}});
    call("explorer_delete", {{"root", ws}, {"rel", "sw/" + name}});
    call("explorer_rename", {{"root", ws}, {"rel", "sw/c" + name}, {"newName", "r" + name}});
  }
  stop = true;
  // The flag must be set first or the join would wait forever, and the thread must be joined
  // before it is destroyed, which would otherwise end the process.
  swapper.join();
  EXPECT_EQ(snapshot(base.path(), root), before);
}

TEST(ExplorerNames, SiblingRelsAndCaseFolding) {
  using fsx::eq_ignore_case;
  using fsx::sibling_rel;
  EXPECT_EQ(sibling_rel("src/a.txt", "b.txt"), "src/b.txt");
  EXPECT_EQ(sibling_rel("src/lib/a.txt", "b"), "src/lib/b");
  EXPECT_EQ(sibling_rel("a.txt", "b.txt"), "b.txt");
  EXPECT_TRUE(eq_ignore_case("README.md", "readme.MD"));
  EXPECT_FALSE(eq_ignore_case("README.md", "README.mdx"));
  // In UTF-8 these differ only in the last byte, 0x84 against 0xA4, which is the same 0x20 that
  // separates ASCII cases. Folding must therefore be limited to the letters A to Z.
  EXPECT_FALSE(eq_ignore_case("\xC3\x84", "\xC3\xA4"));  // Ä and ä
}

}  // namespace
}  // namespace qv::testing
