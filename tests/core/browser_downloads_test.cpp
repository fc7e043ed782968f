// Downloads of browser pages: the names they get, which may be asked, and what a finished or
// stopped download leaves in the download folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "browser/downloads.hpp"

namespace qv::browser::downloads {
namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(BrowserDownloads, NamesFromWhatThePageSuggests) {
  struct Case {
    std::string suggested, name;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"a/b\\c.txt", "c.txt"},
      {"  .hidden.txt . ", "hidden.txt"},
      {"bad\nname\x7f.txt", "bad_name_.txt"},
      {"", "download"},
      {"...", "download"},
      {"/", "download"},
      {std::string(300, 'x') + ".pdf", std::string(196, 'x') + ".pdf"},
      // Cut at a character's boundary: 200 bytes would end inside the 100th "é".
      {"a" + repeat("\xC3\xA9", 150), "a" + repeat("\xC3\xA9", 99)},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_name(c.suggested), c.name) << c.suggested;
}

TEST(BrowserDownloads, NumberedNamesKeepTheExtension) {
  struct Case {
    std::string name;
    unsigned n;
    std::string out;
  } cases[] = {
      {"report.pdf", 0, "report.pdf"},   {"report.pdf", 1, "report (1).pdf"},
      {"README", 2, "README (2)"},       {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"a.b.c", 3, "a.b (3).c"},         {"notes.", 1, "notes (1)."},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered(c.name, c.n), c.out) << c.name;
}

TEST(BrowserDownloads, HostOfThePage) {
  struct Case {
    std::string uri, host;
  } cases[] = {
      {"https://example.com/a/b?c#d", "example.com"},
      {"http://user:pw@127.0.0.1:8080/x", "127.0.0.1"},
      {"http://[::1]:9/", "[::1]"},
      {"HTTPS://EXAMPLE.org", "example.org"},
      {"about:blank", ""},
      {"not an address", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host_of(c.uri), c.host) << c.uri;
}

TEST(BrowserDownloads, OneQuestionPerViewAtATime) {
  Book book;
  EXPECT_EQ(book.started(1, "a-tab-0"), Book::Start::kAsk);
  // While it stands, the view's further downloads are refused; another view's are asked.
  EXPECT_EQ(book.started(2, "a-tab-0"), Book::Start::kRefuse);
  EXPECT_EQ(book.started(3, "b-tab-0"), Book::Start::kAsk);
  EXPECT_EQ(book.question_of("a-tab-0"), 1u);
  // Answered once only; then the view may ask again while the first runs.
  EXPECT_TRUE(book.answered(1));
  EXPECT_FALSE(book.answered(1));
  EXPECT_FALSE(book.answered(2));
  EXPECT_EQ(book.question_of("a-tab-0"), std::nullopt);
  EXPECT_EQ(book.started(4, "a-tab-0"), Book::Start::kAsk);
  EXPECT_EQ(book.of_view("a-tab-0"), (std::vector<std::uint64_t>{1, 4}));
  // A question that ends unanswered (the download failed) stands no more.
  book.ended(4);
  EXPECT_EQ(book.question_of("a-tab-0"), std::nullopt);
  EXPECT_EQ(book.started(5, "a-tab-0"), Book::Start::kAsk);
  book.ended(1);
  EXPECT_EQ(book.of_view("a-tab-0"), (std::vector<std::uint64_t>{5}));
}

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qv-downloads-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    root = dir;
    folder = root / "Downloads";
  }
  void TearDown() override { fs::remove_all(root); }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> entries() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
  // A download the engine wrote `text` for.
  Staging staged(const std::string& text) {
    auto s = stage(folder);
    EXPECT_FALSE(failed(s)) << std::get<1>(s);
    Staging st = std::get<0>(s);
    write(st.file, text);
    return st;
  }
  fs::path root, folder;
};

TEST_F(DownloadFolder, AFinishedDownloadTakesAFreeNameAndKeepsEveryFileThere) {
  // The folder is made when missing; its staging folder is the user's alone.
  Staging first = staged("fresh");
  struct stat st {};
  ASSERT_EQ(::stat(first.dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  write(folder / "report.pdf", "the user's");
  EXPECT_EQ(free_name(folder, "report.pdf"), "report (1).pdf");
  auto placed = place(first, folder, "report.pdf");
  ASSERT_FALSE(failed(placed)) << std::get<1>(placed);
  EXPECT_EQ(std::get<0>(placed), folder / "report (1).pdf");
  EXPECT_EQ(read(folder / "report.pdf"), "the user's");
  EXPECT_EQ(read(folder / "report (1).pdf"), "fresh");
  EXPECT_EQ(entries(), (std::set<std::string>{"report.pdf", "report (1).pdf"}));
}

TEST_F(DownloadFolder, APlantedLinkIsNeitherFollowedNorReplaced) {
  Staging s = staged("page's bytes");
  write(root / "target", "elsewhere");
  fs::create_symlink(root / "target", folder / "a.txt");
  fs::create_symlink(root / "missing", folder / "a (1).txt");  // dangling
  EXPECT_EQ(free_name(folder, "a.txt"), "a (2).txt");
  auto placed = place(s, folder, "a.txt");
  ASSERT_FALSE(failed(placed));
  EXPECT_EQ(std::get<0>(placed), folder / "a (2).txt");
  EXPECT_EQ(read(root / "target"), "elsewhere");
  EXPECT_FALSE(fs::exists(root / "missing"));
  EXPECT_TRUE(fs::is_symlink(folder / "a.txt"));
  EXPECT_TRUE(fs::is_symlink(folder / "a (1).txt"));
}

TEST_F(DownloadFolder, AStoppedDownloadRemovesOnlyWhatItWrote) {
  fs::create_directories(folder);
  write(folder / "victim.txt", "keep me");
  Staging s = staged("partial");
  // Whatever the engine left beside its file goes too; links in it are removed, not followed.
  fs::create_symlink(folder / "victim.txt", s.dir / "link");
  discard(s);
  EXPECT_EQ(entries(), (std::set<std::string>{"victim.txt"}));
  EXPECT_EQ(read(folder / "victim.txt"), "keep me");
}

TEST_F(DownloadFolder, AFolderThatCannotBeWrittenSaysSo) {
  write(root / "file", "");
  auto s = stage(root / "file" / "Downloads");
  ASSERT_TRUE(failed(s));
  EXPECT_NE(std::get<1>(s).find("download folder"), std::string::npos);
}

}  // namespace
}  // namespace qv::browser::downloads
