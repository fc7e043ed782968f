// The explorer's commands through the dispatcher on real folders: listing, reading,
// writing with conflict detection, create, rename, delete and duplicate.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "explorer/explorer.hpp"
#include "explorer/fs_util.hpp"
#include "explorer_support.hpp"

namespace qv::testing {
namespace {

// The workspace is the folder "ws" inside the temporary one, which leaves room beside it for files
// that a command must not reach through the root.
class Explorer : public ::testing::Test {
 protected:
  void SetUp() override { root = base.path() / "ws"; fs::create_directories(root); }
  Reply call(const std::string& cmd, json args) {
    // Fills in the workspace unless the test names a root itself, as those do that pass an empty
    // one.
    if (!args.contains("root")) args["root"] = root.string();
    return app.call(cmd, args);
  }
  Reply at(const std::string& cmd, const std::string& rel) { return call(cmd, {{"rel", rel}}); }

  TempDir base;
  fs::path root;
  // Declared after `base` because it is built from that path; being destroyed in reverse order, it
  // also goes before the folder does.
  Client app{paths_in(base.path())};
};

// ---- listing ---------------------------------------------------------------------------

TEST_F(Explorer, ListsEveryEntryWithItsRecord) {
  put(root / "a.txt", "12345");
  put(root / ".hidden", "");
  fs::create_directory(root / "dir");
  fs::create_directory_symlink("dir", root / "dir-link");
  put(root / std::string("bad\xFF" "name"), "");
  auto r = at("explorer_list_dir", "");
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.value["truncated"], false);
  std::map<std::string, ojson> by_name;
  // Gathered by name, so the test does not depend on the order of the listing.
  for (const auto& e : r.value["entries"]) by_name[e["name"]] = e;
  ASSERT_EQ(by_name.size(), 5u);
  std::vector<std::string> keys;
  // The parsed answer keeps its keys in the order they were written, so this checks their order
  // too.
  for (const auto& item : by_name["a.txt"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "isDir", "size", "mtimeMs"}));
  EXPECT_EQ(by_name["a.txt"]["size"], 5.0);
  EXPECT_EQ(by_name["dir"]["isDir"], true);
  EXPECT_EQ(by_name["dir"]["size"], 0.0);
  EXPECT_EQ(by_name["dir-link"]["isDir"], false);  // a link is never a folder, whatever it leads to
  EXPECT_TRUE(by_name.count(".hidden"));
  // 0xFF can never occur in UTF-8; the name comes back with U+FFFD, the bytes EF BF BD, in its
  // place.
  EXPECT_TRUE(by_name.count("bad\xEF\xBF\xBDname"));
  EXPECT_EQ(at("explorer_list_dir", "a.txt").error, "Not a directory (os error 20)");
}

TEST_F(Explorer, ListingStopsAtFiveThousandEntries) {
  for (int i = 0; i < 5000; ++i) put(root / "many" / std::to_string(i), "");
  auto r = at("explorer_list_dir", "many");
  EXPECT_EQ(r.value["entries"].size(), 5000u);
  // Exactly 5000 entries are a complete listing; `truncated` turns true at the 5001st, which is
  // then left out.
  EXPECT_EQ(r.value["truncated"], false);
  put(root / "many" / "one-more", "");
  r = at("explorer_list_dir", "many");
  EXPECT_EQ(r.value["entries"].size(), 5000u);
  EXPECT_EQ(r.value["truncated"], true);
}

// The listing is written as text directly; it must be the text the JSON writer gives for the
// same values: escapes, names that are not UTF-8, and every kind of time and size.
TEST_F(Explorer, ListingTextIsTheJsonWritersText) {
  const std::string names[] = {"quote\"back\\slash", "tab\tline\nfeed", std::string("ctl\x01\x1f\x7f"),
                               "bad\xC3(utf8\xFF", "Übersicht 漢字 🚀", "plain.txt"};
  for (const auto& n : names) put(root / n, n);
  fs::create_directory(root / "folder");
  // Times become whole milliseconds by cutting, not rounding: 1.999999999 s gives 1999, and
  // 13569465600.123456789 s gives 13569465600123. A time before 1970 gives 0.
  const struct {
    const char* name;
    timespec at;
    off_t size;
  } times[] = {{"epoch", {0, 0}, 0},
               {"before-1970", {-5, 0}, 1},
               {"fraction", {1, 999999999}, 4096},
               {"year-2400", {13569465600, 123456789}, off_t(1) << 40}};
  for (const auto& t : times) {
    put(root / t.name, "");
    // Growing the file leaves a hole, so the size of 2^40 bytes takes next to no disk space. It
    // has to come before the time is set, because resizing changes the time.
    fs::resize_file(root / t.name, std::uintmax_t(t.size));
    const timespec ts[2] = {t.at, t.at};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / t.name).c_str(), ts, 0), 0);
  }
  auto r = at("explorer_list_dir", "");
  ASSERT_TRUE(r.ok) << r;
  // `text` is the answer as sent and `value` the same answer parsed. Writing the parsed values
  // again must give identical bytes, which catches a wrong escape or number form that parsing
  // would hide.
  EXPECT_EQ(r.text, r.value.dump(-1, ' ', false, ojson::error_handler_t::replace));
  std::map<std::string, ojson> by_name;
  for (const auto& e : r.value["entries"]) by_name[e["name"]] = e;
  // Six names, one folder and four dated files.
  EXPECT_EQ(by_name.size(), 11u);
  // 0xC3 opens a two-byte character, but the bracket cannot continue it, so just the 0xC3 is
  // replaced and the bracket stays.
  EXPECT_TRUE(by_name.count("bad\xEF\xBF\xBD(utf8\xEF\xBF\xBD"));
  EXPECT_EQ(by_name["before-1970"]["mtimeMs"], 0.0);
  EXPECT_EQ(by_name["fraction"]["mtimeMs"], 1999.0);
  EXPECT_EQ(by_name["year-2400"]["mtimeMs"], 13569465600123.0);
  EXPECT_EQ(by_name["year-2400"]["size"], 1099511627776.0);
}

TEST(JsonDouble, WritesWhatTheJsonWriterWrites) {
  // The fixed values crowd round 1e15, where the JSON writer changes from plain digits to an
  // exponent; 9007199254740992 is 2^53, up to which a double holds every whole number.
  std::vector<double> values = {0.0, 1.0, 9.0, 10.0, 1e14, 999999999999999.0, 1e15, 1e15 + 2, 9007199254740992.0,
                                1.5, 0.1, 1e300, -1.0, 1734300000000.0, 32503680000123.0};
  // A fixed seed makes a failure repeatable.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) values.push_back(double(rng() % 1000000000000000ull));
  // Multiples of 1000 up to nearly 1e16 cover numbers that end in zeros, on both sides of the
  // change to an exponent.
  for (int i = 0; i < 10000; ++i) values.push_back(double(rng() % 10000000000000ull) * 1000);
  for (double v : values) {
    std::string got;
    fsx::append_json_double(got, v);
    ASSERT_EQ(got, ojson(v).dump()) << v;
  }
}

// ---- reading -----------------------------------------------------------------------------

TEST_F(Explorer, ReadClassifiesFiles) {
  // 2 MiB, the largest text that is read; one byte more answers tooLarge.
  std::string big(2097152, 'x');
  put(root / "empty.txt", "");
  put(root / "limit.txt", big);
  put(root / "over.txt", big + "x");
  // The ending decides, whatever its case and the content. In archive.png.bak the last ending
  // counts, and .png is a bare name without one, so both are text.
  put(root / "Photo.JPEG", "not really a picture");
  put(root / "archive.png.bak", "bak");
  put(root / ".png", "dot");
  put(root / "song.Flac", "");
  // The length is given because the text holds zero bytes, at which a plain C string would stop.
  // Such a byte near the start makes the file binary.
  put(root / "utf16.txt", std::string("\xFF\xFE" "a\0b\0", 6));
  // The zero byte sits at offset 8192, just after the first 8192 bytes, and the file still counts
  // as text. The search for zero bytes must not reach that far.
  put(root / "late-zero.txt", std::string(8192, 'a') + std::string(1, '\0'));
  put(root / "bom.txt", "\xEF\xBB\xBFhi\r\n");
  {  // a sparse 100 MB film is answered without being read
    int fd = ::open((root / "clip.MP4").c_str(), O_CREAT | O_WRONLY, 0644);
    // Far above the 2 MiB limit, yet the answer is media and not tooLarge: the ending is looked at
    // before the size.
    ASSERT_EQ(::ftruncate(fd, 100'000'000), 0);
    ::close(fd);
  }
  ::mkfifo((root / "pipe").c_str(), 0600);
  fs::create_directory(root / "folder");

  struct Case {
    const char* rel;
    std::string expect;  // the answer's JSON without mtimeMs, or "err:" + text
  } cases[] = {
      {"empty.txt", R"({"kind":"text","content":""})"},
      {"over.txt", R"({"kind":"tooLarge","size":2097153.0})"},
      {"clip.MP4", R"({"kind":"media","media":"video","path":")" + (root / "clip.MP4").string() + R"(","size":100000000.0})"},
      {"Photo.JPEG", R"({"kind":"media","media":"image","path":")" + (root / "Photo.JPEG").string() + R"(","size":20.0})"},
      {"song.Flac", R"({"kind":"media","media":"audio","path":")" + (root / "song.Flac").string() + R"(","size":0.0})"},
      {"archive.png.bak", R"({"kind":"text","content":"bak"})"},
      {".png", R"({"kind":"text","content":"dot"})"},
      {"utf16.txt", R"({"kind":"binary"})"},
      {"bom.txt", "{\"kind\":\"text\",\"content\":\"\xEF\xBB\xBFhi\\r\\n\"}"},
      {"nothing.txt", R"({"kind":"missing"})"},
      {"folder", "err:invalid path"},
      {"pipe", "err:invalid path"},
  };
  for (const auto& c : cases) {
    auto r = at("explorer_read_file", c.rel);
    if (!r.ok) {
      EXPECT_EQ("err:" + r.error, c.expect) << c.rel;
      continue;
    }
    // The time differs from run to run, so it is taken out before the rest is compared as text,
    // key order included.
    r.value.erase("mtimeMs");
    EXPECT_EQ(r.value.dump(), c.expect) << c.rel;
  }
  auto limit = at("explorer_read_file", "limit.txt");
  EXPECT_EQ(limit.value["kind"], "text");
  EXPECT_EQ(limit.value["content"].get<std::string>().size(), 2097152u);
  auto late = at("explorer_read_file", "late-zero.txt");
  EXPECT_EQ(late.value["kind"], "text");
  EXPECT_EQ(late.value["content"].get<std::string>().back(), '\0');
}

TEST_F(Explorer, ReadReplacesEachMaximalInvalidSequenceOnce) {
  const std::string R = "\xEF\xBF\xBD";
  // Each run of bytes that begins a valid character but breaks off gives one U+FFFD, and a byte
  // that can begin nothing gives one of its own. In the first case F1 80 80, E1 80 and C2 give
  // three between a and b, the lone 80 gives one, and 80 BF gives two. ED may not be followed by
  // A0, so the surrogate gives three.
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"\xC0\xAF", R + R},                     // overlong form: no valid start at all
      {"\xED\xA0\x80x", R + R + R + "x"},      // an encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},     // beyond U+10FFFF
      {"\xF0\x9F\x98" "a", R + "a"},           // a cut-off emoji is one subpart
      {"ok\xE2\x82", "ok" + R},                // cut off at the end
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    put(root / "t.txt", c.bytes);
    EXPECT_EQ(at("explorer_read_file", "t.txt").value["content"], c.text) << ojson(c.text).dump();
  }
  // Saving writes the replacement characters back.
  ASSERT_TRUE(call("explorer_write_file", {{"rel", "t.txt"}, {"content", "a" + R}}).ok);
  // The bytes that could not be read are lost on saving: the file now holds EF BF BD in their
  // place.
  EXPECT_EQ(slurp(root / "t.txt"), "a" + R);
}

// ---- writing with conflict detection, stat ------------------------------------------------

TEST_F(Explorer, WriteRefusesWhenTheFileChangedSinceItWasRead) {
  put(root / "w.txt", "old");
  // The 123456789 ns read as .123 s, which gives the 1700000000123.0 checked next.
  struct timespec ts[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "w.txt").c_str(), ts, 0), 0);
  ASSERT_EQ(at("explorer_read_file", "w.txt").value["mtimeMs"], 1700000000123.0);
  // A difference below one millisecond passes and a full one is a conflict: against 123, both
  // 123.5 and 122.2 are accepted, while 122.0 and 124.0 are refused. An integer is taken like a
  // float.
  struct Case {
    json expected;
    bool conflict;
  } cases[] = {
      {1700000000124.0, true}, {1700000000122.0, true}, {1700000000123.5, false},
      {1700000000122.2, false}, {1700000000123, false}, {99.0, true},
  };
  for (const auto& c : cases) {
    // Set again for each case, since a write that went through has changed the time.
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "w.txt").c_str(), ts, 0), 0);
    auto r = call("explorer_write_file", {{"rel", "w.txt"}, {"content", "new"}, {"expectedMtimeMs", c.expected}});
    if (c.conflict) {
      EXPECT_EQ(r.error, "MODIFIED_SINCE") << c.expected;
      // A refused write must leave the content untouched.
      EXPECT_EQ(slurp(root / "w.txt"), "old");
    } else {
      EXPECT_TRUE(r.ok) << c.expected << " " << r;
      EXPECT_EQ(slurp(root / "w.txt"), "new");
      put(root / "w.txt", "old");
    }
  }
  // No time, or null: never checked.
  EXPECT_TRUE(call("explorer_write_file", {{"rel", "w.txt"}, {"content", "a"}}).ok);
  EXPECT_TRUE(call("explorer_write_file", {{"rel", "w.txt"}, {"content", "b"}, {"expectedMtimeMs", nullptr}}).ok);
  EXPECT_EQ(call("explorer_write_file", {{"rel", "w.txt"}, {"content", "c"}, {"expectedMtimeMs", "1"}}).error,
            "invalid args `expectedMtimeMs` for command `explorer_write_file`: invalid type: string \"1\", expected f64");
  // A file deleted meanwhile is simply written again.
  fs::remove(root / "w.txt");
  // With no file there is nothing to conflict with, so even a wrong expected time does not stop
  // the write.
  EXPECT_TRUE(call("explorer_write_file", {{"rel", "w.txt"}, {"content", "back"}, {"expectedMtimeMs", 5.0}}).ok);
  EXPECT_EQ(slurp(root / "w.txt"), "back");
}

TEST_F(Explorer, WriteAnswersTheTimeThatStatRepeats) {
  auto w = call("explorer_write_file", {{"rel", "n.txt"}, {"content", "line\r\n\xC3\xA9"}});
  ASSERT_TRUE(w.ok) << w;
  EXPECT_EQ(slurp(root / "n.txt"), "line\r\n\xC3\xA9");  // bytes exactly, no BOM, line ends kept
  // The write answers the same record as a later stat, so a caller can take its time as the
  // expected one for the next write.
  EXPECT_EQ(at("explorer_stat", "n.txt").value, w.value);
  // Four letters, two bytes of line end and two for the é.
  EXPECT_EQ(w.value["size"], 8.0);
  // For stat a missing file is a null answer, not an error.
  EXPECT_TRUE(at("explorer_stat", "gone.txt").value.is_null());
  // A picture's read names the same change as its stat: size and time.
  put(root / "p.png", "12345");
  auto pic = at("explorer_read_file", "p.png").value;
  auto st = at("explorer_stat", "p.png").value;
  EXPECT_EQ(pic["size"], st["size"]);
  EXPECT_EQ(pic["mtimeMs"], st["mtimeMs"]);
  fs::create_directory(root / "d");
  EXPECT_TRUE(at("explorer_stat", "d").value.contains("mtimeMs"));
  EXPECT_EQ(call("explorer_write_file", {{"rel", "d"}, {"content", "x"}}).error, "Is a directory (os error 21)");
}

// ---- create ----------------------------------------------------------------------------------

TEST_F(Explorer, CreateRefusesWhatExistsAndMakesNoParents) {
  put(root / "f.txt", "keep");
  fs::create_directory(root / "d");
  for (const char* cmd : {"explorer_create_file", "explorer_create_dir"}) {
    // An empty path and "." both name the root, which exists.
    for (const char* rel : {"f.txt", "d", "", "."}) EXPECT_EQ(at(cmd, rel).error, "ALREADY_EXISTS") << cmd << " " << rel;
    EXPECT_EQ(at(cmd, "missing/x").error, "No such file or directory (os error 2)") << cmd;
  }
  EXPECT_EQ(slurp(root / "f.txt"), "keep");
  EXPECT_FALSE(fs::exists(root / "missing"));

  auto f = at("explorer_create_file", "d/new.txt");
  ASSERT_TRUE(f.ok) << f;
  // Creating a file answers its record, while creating a folder answers null.
  EXPECT_EQ(f.value, at("explorer_stat", "d/new.txt").value);
  EXPECT_EQ(fs::file_size(root / "d" / "new.txt"), 0u);
  EXPECT_TRUE(at("explorer_create_dir", "d/sub").value.is_null());
  EXPECT_TRUE(fs::is_directory(root / "d" / "sub"));
}

// ---- rename ----------------------------------------------------------------------------------

TEST(ExplorerNameRules, RenameNames) {
  // Names are trimmed before the check, so " " becomes empty and "name. " ends in a dot. Device
  // names are refused in any case, alone or with one ending. The literal "a\x01" "b" is split
  // because b is a hex digit and would join the escape.
  for (const char* bad : {"", " ", ".", "..", "a:b", "a/b", "a\\b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b",
                          "a\x01" "b", "name.", "name. ", "con", "Con.txt", "lpt3.log", "COM1", "Com1.txt", "nul"}) {
    EXPECT_FALSE(explorer::valid_entry_name(explorer::trim_unicode_space(bad))) << bad;
  }
  // Two endings free a device name, and COM and LPT count with a digit from 1 up, so COM0 and
  // COM10 pass. The byte 0x7F is allowed, unlike 0x01.
  for (const char* good : {"CON.tar.gz", ".env", ".con", "CONSOLE", "COM0", "COM10", "LPT0", "\xC3\xBCn\xC3\xAF",
                           "a\x7F" "b", "ends.with.dots.txt"}) {
    EXPECT_TRUE(explorer::valid_entry_name(explorer::trim_unicode_space(good))) << good;
  }
  // Unicode white space goes from both ends, inner spaces stay.
  EXPECT_EQ(explorer::trim_unicode_space("\xE3\x80\x80\t my notes.md\xC2\xA0\n"), "my notes.md");
}

TEST_F(Explorer, RenameRefusesBadNamesBeforeLookingAtTheRoot) {
  // An empty root is an error of its own, so INVALID_NAME shows that the name was checked first.
  for (const char* name : {"a:b", "x.", "..", "", "con", "Com1.txt"})
    EXPECT_EQ(call("explorer_rename", {{"root", ""}, {"rel", "x"}, {"newName", name}}).error, "INVALID_NAME") << name;
}

TEST_F(Explorer, RenameKeepsTheEntryInItsFolder) {
  put(root / "docs" / "a.txt", "a");
  put(root / "readme.md", "r");
  put(root / "other.md", "o");
  auto rename = [&](const std::string& rel, const std::string& name) {
    return call("explorer_rename", {{"rel", rel}, {"newName", name}});
  };
  // The new name is trimmed, and the answer is the new path relative to the root.
  EXPECT_EQ(rename("docs/a.txt", " b.txt\t").value, "docs/b.txt");
  EXPECT_EQ(slurp(root / "docs" / "b.txt"), "a");
  // A backslash in the path divides folders too. Taken as part of the name, it would have put the
  // file in the root.
  EXPECT_EQ(rename("docs\\b.txt", "c.txt").value, "docs/c.txt");  // never moved to another folder
  EXPECT_TRUE(fs::exists(root / "docs" / "c.txt"));
  // Renaming to the same name succeeds and changes nothing.
  EXPECT_EQ(rename("docs/c.txt", "c.txt").value, "docs/c.txt");
  // A change of case alone is allowed as long as no other entry bears the name.
  EXPECT_EQ(rename("readme.md", "README.md").value, "README.md");
  // Names are compared without regard to case even where the file system tells them apart, so
  // README.md blocks readme.MD.
  EXPECT_EQ(rename("other.md", "readme.MD").error, "ALREADY_EXISTS");
  EXPECT_EQ(rename("other.md", "docs").error, "ALREADY_EXISTS");
  EXPECT_EQ(rename("missing.md", "m.md").error, "No such file or directory (os error 2)");
  // The root itself cannot be renamed.
  EXPECT_EQ(rename(".", "root2").error, "invalid path");
  EXPECT_EQ(slurp(root / "other.md"), "o");
}

TEST_F(Explorer, RenameNeverReplacesANameThatDiffersOnlyInCase) {
  // Both spellings can exist side by side here; a case-only rename must not destroy one.
  put(root / "readme.md", "lower");
  put(root / "README.md", "upper");
  EXPECT_EQ(call("explorer_rename", {{"rel", "readme.md"}, {"newName", "README.md"}}).error, "ALREADY_EXISTS");
  EXPECT_EQ(slurp(root / "readme.md"), "lower");
  EXPECT_EQ(slurp(root / "README.md"), "upper");
}

TEST_F(Explorer, RenameAndDeleteActOnALinkNotOnWhereItLeads) {
  put(root / "target" / "t.txt", "t");
  fs::create_directory_symlink("target", root / "link");
  // A link that leads nowhere must still be found, so existence has to be judged on the link
  // itself.
  fs::create_symlink("gone", root / "dangling");
  // Following this link on delete would empty the workspace.
  fs::create_directory_symlink(".", root / "self");
  EXPECT_EQ(call("explorer_rename", {{"rel", "link"}, {"newName", "link2"}}).value, "link2");
  EXPECT_TRUE(fs::is_symlink(root / "link2"));
  EXPECT_TRUE(fs::is_directory(root / "target"));
  for (const char* rel : {"link2", "dangling", "self"}) {
    EXPECT_TRUE(at("explorer_delete", rel).ok) << rel;
    EXPECT_FALSE(fs::is_symlink(root / rel)) << rel;
  }
  EXPECT_EQ(slurp(root / "target" / "t.txt"), "t");
}

// ---- delete ----------------------------------------------------------------------------------

TEST_F(Explorer, DeleteRemovesFoldersWholeButNeverTheRoot) {
  put(root / "tree" / "a" / "b" / "c.txt", "c");
  put(root / "tree" / "d.txt", "d");
  fs::create_directory(root / "tree" / "empty");
  put(base.path() / "keep" / "k.txt", "k");
  // The link leads outside the workspace, to a folder that must survive the delete.
  fs::create_directory_symlink(base.path() / "keep", root / "tree" / "a" / "out-link");
  EXPECT_EQ(call("explorer_delete", {{"root", ""}, {"rel", ""}}).error, "invalid path");
  // Paths are judged by where they end up: "tree/.." is the root again and is refused before
  // anything in tree is touched.
  for (const char* rel : {"", ".", "./", "tree/.."}) EXPECT_EQ(at("explorer_delete", rel).error, "invalid path") << rel;
  EXPECT_EQ(at("explorer_delete", "nothing").error, "No such file or directory (os error 2)");
  EXPECT_TRUE(at("explorer_delete", "tree").value.is_null());
  EXPECT_FALSE(fs::exists(root / "tree"));
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(slurp(base.path() / "keep" / "k.txt"), "k");  // the link inside was removed, not followed
}

// ---- duplicate -------------------------------------------------------------------------------

TEST(ExplorerNameRules, CopyNames) {
  // The suffix goes before the last dot, so a.tar.gz becomes a.tar-copy.gz; a leading dot starts
  // no ending. Numbers begin at 2, the first free one is taken, and case is ignored: app-copy.ts
  // and APP-COPY-2.TS push app.ts to 3, while X-COPY, 2, 3 and 5 leave 4 for x.
  struct Case {
    const char* name;
    std::vector<std::string> taken;
    const char* copy;
  } cases[] = {
      {"report.txt", {"report.txt"}, "report-copy.txt"},
      {"Makefile", {}, "Makefile-copy"},
      {".env", {}, ".env-copy"},
      {"a.tar.gz", {}, "a.tar-copy.gz"},
      {"name.", {}, "name-copy."},
      {"app.ts", {"app.ts", "app-copy.ts", "APP-COPY-2.TS"}, "app-copy-3.ts"},
      {"x", {"X-COPY", "x-copy-2", "x-copy-3", "x-copy-5"}, "x-copy-4"},
  };
  for (const auto& c : cases) EXPECT_EQ(explorer::copy_name(c.name, c.taken), c.copy) << c.name;
}

TEST_F(Explorer, DuplicateCopiesTreesWithLinksAsLinks) {
  put(root / "src" / "app.ts", "app");
  put(root / "src" / "app-copy.ts", "");
  put(root / "src" / "APP-COPY-2.TS", "");
  // The answer is the copy's path relative to the root, beside the original.
  EXPECT_EQ(at("explorer_duplicate", "src/app.ts").value, "src/app-copy-3.ts");
  EXPECT_EQ(slurp(root / "src" / "app-copy-3.ts"), "app");

  put(root / "assets" / "img" / "a.png", "png");
  fs::create_directories(root / "assets" / "empty" / "deeper");
  fs::create_directory_symlink("..", root / "assets" / "img" / "up");  // must not be walked into
  // The link's text is copied as it stands, so its target need not exist.
  fs::create_symlink("/etc/hostname", root / "assets" / "abs");
  ::mkfifo((root / "assets" / "pipe").c_str(), 0600);
  // A mode that a new file would not normally get, so the check below shows that it was copied.
  fs::permissions(root / "assets" / "img" / "a.png", fs::perms(0640));
  EXPECT_EQ(at("explorer_duplicate", "assets").value, "assets-copy");
  const fs::path copy = root / "assets-copy";
  EXPECT_EQ(slurp(copy / "img" / "a.png"), "png");
  EXPECT_EQ(fs::status(copy / "img" / "a.png").permissions(), fs::perms(0640));
  EXPECT_TRUE(fs::is_directory(copy / "empty" / "deeper"));
  EXPECT_EQ(fs::read_symlink(copy / "img" / "up"), "..");
  EXPECT_EQ(fs::read_symlink(copy / "abs"), "/etc/hostname");
  // The pipe is left out and the copy still succeeds. `symlink_status` looks at the entry itself,
  // so a link in its place would be noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "pipe")));
  // The first copy now holds the plain name, so the second one gets a number.
  EXPECT_EQ(at("explorer_duplicate", "assets").value, "assets-copy-2");

  for (const char* rel : {"", ".", "src/.."}) EXPECT_EQ(at("explorer_duplicate", rel).error, "invalid path") << rel;
}

}  // namespace
}  // namespace qv::testing
