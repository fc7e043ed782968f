// The studio's files black-box through quorvale-harness, on a real file system under the
// harness's temporary HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "forge/studio_files.hpp"
#include "harness/client.hpp"

namespace qv {
namespace {

using testing::Harness;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Works out the path and creates nothing, so a test can check that the folder is still absent.
fs::path app_data(const Harness& h) { return h.home() / ".local/share/com.quorvaleapp.quorvale"; }

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

TEST(StudioFiles, SnapshotsAndMediaStateAreStoredByteForByteAndMissingOnesLoadAsNull) {
  Harness h;
  const fs::path data = app_data(h);
  // Nothing saved yet: null, and no folder made by asking.
  EXPECT_EQ(h.call("load_pinned_studio", {{"wsId", "ws-1"}})["ok"], nullptr);
  EXPECT_EQ(h.call("media_load_state")["ok"], nullptr);
  EXPECT_EQ(h.call("delete_pinned_studio", {{"wsId", "ws-1"}})["ok"], nullptr);
  EXPECT_FALSE(fs::exists(data));

  EXPECT_EQ(h.call("save_pinned_studio", {{"wsId", "ws-1"}, {"data", "{\"a\":1}"}})["ok"], nullptr);
  EXPECT_EQ(read_bytes(data / "studios/ws-1/snapshot.json"), "{\"a\":1}");
  EXPECT_EQ(h.call("load_pinned_studio", {{"wsId", "ws-1"}})["ok"], "{\"a\":1}");
  // Replaced whole; no temporary file stays beside it.
  EXPECT_EQ(h.call("save_pinned_studio", {{"wsId", "ws-1"}, {"data", ""}})["ok"], nullptr);
  // An empty snapshot loads as an empty string, which keeps it apart from the null of one never
  // saved.
  EXPECT_EQ(h.call("load_pinned_studio", {{"wsId", "ws-1"}})["ok"], "");
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "studios/ws-1"), fs::directory_iterator()), 1);

  // Holds a raw two-byte letter and a six-character escape. Parsing and writing it again could
  // change how the escape is spelled, so equality shows that the text passes through as it is.
  const std::string state = "{\"voices\":[\"é\",\"\\u2028\"]}";
  EXPECT_EQ(h.call("media_save_state", {{"data", state}})["ok"], nullptr);
  EXPECT_EQ(h.call("media_load_state")["ok"], state);

  // Neither byte occurs in UTF-8, so the load answers with an error instead of a string with
  // replaced characters.
  write_bytes(data / "studios/ws-2/snapshot.json", "\xff\xfe");
  EXPECT_EQ(h.call("load_pinned_studio", {{"wsId", "ws-2"}})["err"], "stream did not contain valid UTF-8");

  // A missing argument is the dispatcher's invalid-args answer; nothing is written.
  const json missing = h.call("save_pinned_studio", {{"wsId", "ws-3"}});
  EXPECT_EQ(missing["err"].get<std::string>().rfind("invalid args `data` for command `save_pinned_studio`", 0), 0u) << missing;
  EXPECT_FALSE(fs::exists(data / "studios/ws-3"));
}

TEST(StudioFiles, TemporaryFilesOfSavesCutShortAreRemovedByTheNextSave) {
  Harness h;
  const fs::path data = app_data(h), studio = data / "studios/ws-1";
  // What a process killed while saving leaves: its temporary files, a large one too, beside
  // files of other names that only look alike.
  const std::set<std::string> leftovers = {".snapshot.json.tmp-0123456789ab", ".snapshot.json.tmp-ffffffffffff"};
  // Near misses of the pattern, which is a leading dot, the file's name, ".tmp-" and twelve
  // lowercase hex digits. In turn: capitals, thirteen digits, eleven digits, no leading dot,
  // another file's name and an unrelated file.
  const std::set<std::string> others = {".snapshot.json.tmp-0123456789AB", ".snapshot.json.tmp-0123456789abc",
                                        ".snapshot.json.tmp-0123456789a",  "snapshot.json.tmp-0123456789ab",
                                        ".media.json.tmp-0123456789ab",    "notes.txt"};
  // 2 << 20 is 2 MiB: removal goes by name and not by size.
  for (const auto& n : leftovers) write_bytes(studio / n, std::string(2 << 20, 'x'));
  for (const auto& n : others) write_bytes(studio / n, "keep");
  // The media state is kept in the data folder itself, so its leftovers lie there and its own save
  // clears them. The .txt twin has more after the digits and stays.
  write_bytes(data / ".media.json.tmp-00112233aabb", "{");
  write_bytes(data / ".media.json.tmp-00112233aabb.txt", "keep");

  EXPECT_EQ(h.call("save_pinned_studio", {{"wsId", "ws-1"}, {"data", "{}"}})["ok"], nullptr);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(studio)) left.insert(e.path().filename().string());
  // The save must leave the look-alikes and the new snapshot, and nothing else.
  std::set<std::string> want = others;
  want.insert("snapshot.json");
  EXPECT_EQ(left, want);
  for (const auto& n : others) EXPECT_EQ(read_bytes(studio / n), "keep") << n;

  EXPECT_EQ(h.call("media_save_state", {{"data", "{}"}})["ok"], nullptr);
  EXPECT_FALSE(fs::exists(data / ".media.json.tmp-00112233aabb"));
  EXPECT_TRUE(fs::exists(data / ".media.json.tmp-00112233aabb.txt"));
}

TEST(StudioFiles, WorkspaceIdsAreCheckedByEveryStudioCommandBeforeTheDisk) {
  Harness h;
  // A real file is needed because the copy command looks at its source before the workspace id;
  // with no file here, its answer would be about the source.
  const fs::path picture = h.home() / "picture.png";
  write_bytes(picture, "png");
  // The two sides of the length limit: 128 characters are accepted, 129 are refused.
  const std::string longest(128, 'a');
  const std::string too_long(129, 'a');
  const json calls[] = {
      {{"cmd", "save_pinned_studio"}, {"args", {{"data", "x"}}}},
      {{"cmd", "load_pinned_studio"}, {"args", json::object()}},
      {{"cmd", "delete_pinned_studio"}, {"args", json::object()}},
      {{"cmd", "studio_media_dir_path"}, {"args", json::object()}},
      {{"cmd", "copy_studio_media"}, {"args", {{"sourcePath", picture.string()}}}},
  };
  for (const std::string& bad : {too_long, std::string(), std::string(".."), std::string("a.b"), std::string("a b"),
                                std::string("é"), std::string("a/b"), std::string("a\\b")}) {
    // Taken by value, so the id put in stays out of the shared list.
    for (json c : calls) {
      c["args"]["wsId"] = bad;
      EXPECT_EQ(h.call(c["cmd"].get<std::string>(), c["args"])["err"], "invalid workspace id") << c;
    }
  }
  EXPECT_FALSE(fs::exists(app_data(h)));
  for (json c : calls) {
    c["args"]["wsId"] = longest;
    EXPECT_FALSE(h.call(c["cmd"].get<std::string>(), c["args"]).contains("err")) << c;
  }
}

TEST(StudioFiles, MediaCopiesGetFreshNamesAndOnlyRegularFilesAreCopied) {
  Harness h;
  const fs::path media = app_data(h) / "studios/ws-9/media";
  const fs::path src = h.home() / "clips/Intro.MP4";
  write_bytes(src, "moving pictures");

  // The source is checked first, with the path as it was given.
  EXPECT_EQ(h.call("copy_studio_media", {{"wsId", "bad id"}, {"sourcePath", "/no/such"}})["err"], "source not a file: /no/such");
  EXPECT_EQ(h.call("copy_studio_media", {{"wsId", "ws-9"}, {"sourcePath", h.home().string()}})["err"],
            "source not a file: " + h.home().string());
  // A pipe exists but is no regular file. Opening one to read would normally wait for a writer, so
  // its type has to be found out before the open.
  const fs::path fifo = h.home() / "pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(h.call("copy_studio_media", {{"wsId", "ws-9"}, {"sourcePath", fifo.string()}})["err"], "source not a file: " + fifo.string());

  // Gives the new file's path, or the whole answer as text on failure, so that a failed check
  // shows the error.
  const auto copy = [&](const fs::path& source) {
    const json a = h.call("copy_studio_media", {{"wsId", "ws-9"}, {"sourcePath", source.string()}});
    return a.contains("ok") && a["ok"].is_string() ? a["ok"].get<std::string>() : a.dump();
  };
  const std::string first = copy(src);
  const std::string second = copy(src);
  // Dots in the folder's path are escaped to match themselves. The file name must be a version 4
  // UUID, hence the fixed 4 and the choice of 8, 9, a or b, with the extension in lower case.
  const std::regex named(std::regex_replace(media.string(), std::regex("[.]"), "\\.") +
                         "/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.mp4");
  EXPECT_TRUE(std::regex_match(first, named)) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(read_bytes(first), "moving pictures");
  EXPECT_EQ(h.call("studio_media_dir_path", {{"wsId", "ws-9"}})["ok"], media.string());

  // A link as the source is followed to its file.
  const fs::path link = h.home() / "latest";
  fs::create_symlink(src, link);
  const std::string via_link = copy(link);
  EXPECT_EQ(read_bytes(via_link), "moving pictures");
  // The extension comes from the path given, "latest", not from the Intro.MP4 it leads to.
  EXPECT_EQ(fs::path(via_link).extension().string(), "");

  // Deleting the studio takes the snapshot and every copy; a planted link inside is removed,
  // not followed.
  fs::create_symlink(h.home() / "clips", media / "planted");
  EXPECT_EQ(h.call("delete_pinned_studio", {{"wsId", "ws-9"}})["ok"], nullptr);
  EXPECT_FALSE(fs::exists(app_data(h) / "studios/ws-9"));
  // Followed, the planted link would have led the deletion into "clips", where the source lies.
  EXPECT_TRUE(fs::exists(src));
  EXPECT_EQ(h.call("load_pinned_studio", {{"wsId", "ws-9"}})["ok"], nullptr);
}

TEST(StudioFiles, FoldersAreNeverReachedThroughAPlantedLink) {
  Harness h;
  const fs::path data = app_data(h);
  const fs::path elsewhere = h.home() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(data / "studios");
  // A link stands where the studio's folder belongs. Followed, it would put the snapshot or the
  // media folder into "elsewhere", which must stay empty.
  fs::create_directory_symlink(elsewhere, data / "studios/ws-1");
  EXPECT_TRUE(h.call("save_pinned_studio", {{"wsId", "ws-1"}, {"data", "x"}}).contains("err"));
  EXPECT_TRUE(h.call("studio_media_dir_path", {{"wsId", "ws-1"}}).contains("err"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Deleting removes the link and leaves its target alone.
  EXPECT_EQ(h.call("delete_pinned_studio", {{"wsId", "ws-1"}})["ok"], nullptr);
  EXPECT_FALSE(fs::is_symlink(data / "studios/ws-1"));
  EXPECT_TRUE(fs::is_directory(elsewhere));

  // A file where the studio folder belongs: the system's text, and the file stays.
  write_bytes(data / "studios/ws-2", "not a folder");
  const json a = h.call("save_pinned_studio", {{"wsId", "ws-2"}, {"data", "x"}});
  EXPECT_EQ(a["err"], "Not a directory (os error 20)") << a;
  EXPECT_EQ(read_bytes(data / "studios/ws-2"), "not a folder");
}

TEST(StudioFiles, ExtensionOfACopy) {
  // The extension is what follows the last dot of the file name, so "a.tar.GZ" gives gz and the
  // dot in "/a.b" does not count. A single dot that opens the name, as in ".env", starts no
  // extension, but "..env" has a second one and gives env. Lowering touches ASCII letters alone:
  // in "ÉTÉ" just the T changes. Invalid UTF-8 gives an empty extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/Intro.MP4", "mp4"}, {"/a/a.tar.GZ", "gz"}, {"/a/.env", ""},       {"/a/tool.", ""},
      {"/a/Makefile", ""},     {"/a/..", ""},         {"/a/dir/", ""},       {"/a/..env", "env"},
      {"rel/x.PnG", "png"},    {"/a/x.\xff", ""},     {"/a/x.ÉTÉ", "ÉtÉ"},   {"/a.b/noext", ""},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(studio::copy_extension(path), ext) << path;
}

}  // namespace
}  // namespace qv
