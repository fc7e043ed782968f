// Unsaved editor text kept per window in memory: through the dispatcher as the pages call it,
// and the store's order, hand-over and limits.
#include <gtest/gtest.h>

#include "explorer/unsaved_texts.hpp"
#include "test_app.hpp"

namespace qv::testing {
namespace {

// The modification time is a json value so that a test can pass nullptr, which goes out as JSON
// null for a file with no time on disk. The default has a fraction, so a time cut to whole
// milliseconds on its way through would show.
json keep(const std::string& ws, const std::string& rel, const std::string& content, std::uint64_t seq,
          json mtime = 1000.5) {
  return {{"wsId", ws}, {"root", "/proj"}, {"rel", rel}, {"content", content}, {"diskMtimeMs", mtime}, {"seq", seq}};
}

// The third argument of call names the window that asks, and the answer depends on it. An error
// answer is recorded with its body, then parsing still goes on.
json texts_of(TestApp& app, const std::string& window) {
  Answer a = app.call("unsaved_texts", json::object(), window);
  EXPECT_FALSE(a.is_error()) << a.body;
  return json::parse(a.body);
}

TEST(UnsavedTextCommands, EachWindowGetsBackItsOwnLatestTextsUntilDropped) {
  TestApp app;
  EXPECT_EQ(texts_of(app, "main"), json::array());
  ASSERT_FALSE(app.call("keep_unsaved_text", keep("ws-1", "notes.md", "hello", 1)).is_error());
  ASSERT_FALSE(app.call("keep_unsaved_text", keep("ws-1", "notes.md", "hello x", 2)).is_error());
  ASSERT_FALSE(app.call("keep_unsaved_text", keep("ws-1", "gone.md", "text of a file gone", 3, nullptr)).is_error());
  ASSERT_FALSE(app.call("keep_unsaved_text", keep("ws-9", "b.md", "other window", 4), "quorvale-1").is_error());

  const json main = texts_of(app, "main");
  ASSERT_EQ(main.size(), 2u) << main;
  // gone.md comes first although it was kept after notes.md, so the list does not follow the order
  // of the calls. The whole object is compared: the sequence number must not be part of the
  // answer, and the null time must come back as null.
  EXPECT_EQ(main[0], json({{"wsId", "ws-1"}, {"root", "/proj"}, {"rel", "gone.md"}, {"content", "text of a file gone"}, {"diskMtimeMs", nullptr}}));
  EXPECT_EQ(main[1]["content"], "hello x");
  EXPECT_EQ(main[1]["diskMtimeMs"], 1000.5);
  EXPECT_EQ(texts_of(app, "quorvale-1")[0]["content"], "other window");
  // Any window learns every window's unsaved files, without their text.
  Answer files = app.call("unsaved_files", json::object(), "quorvale-1");
  ASSERT_FALSE(files.is_error()) << files.body;
  const json listed = json::parse(files.body);
  ASSERT_EQ(listed.size(), 3u) << listed;
  // Index 2 holds because the two files of main are listed before the one of quorvale-1.
  EXPECT_EQ(listed[2], json({{"window", "quorvale-1"}, {"wsId", "ws-9"}, {"root", "/proj"}, {"rel", "b.md"}, {"kept", true}}));

  // The drop carries 5 while the text was last kept with 2. It has to be the newer call, since a
  // drop with a lower number than the keep is ignored.
  ASSERT_FALSE(app.call("drop_unsaved_text", {{"wsId", "ws-1"}, {"root", "/proj"}, {"rel", "notes.md"}, {"seq", 5}}).is_error());
  EXPECT_EQ(texts_of(app, "main").size(), 1u);

  // Only a window's own page may keep text: a call from elsewhere is refused.
  EXPECT_TRUE(app.call("keep_unsaved_text", keep("ws-1", "a.md", "x", 6), std::nullopt).is_error());
  // This call does come from a window, the default one that the calls above store under "main". It
  // is refused for its arguments: diskMtimeMs and seq are left out.
  EXPECT_TRUE(app.call("keep_unsaved_text", json{{"wsId", "ws-1"}, {"root", "/p"}, {"rel", "a"}, {"content", "x"}}).is_error());
}

TEST(UnsavedTextCommands, HandOverPassesOneWorkspacesTextsToTheNewWindowAndBack) {
  TestApp app;
  app.call("keep_unsaved_text", keep("ws-1", "notes.md", "IMPORTANT unsaved paragraph", 1));
  app.call("keep_unsaved_text", keep("ws-2", "stays.md", "stays here", 2));
  Answer moved = app.call("hand_over_unsaved_texts", {{"wsId", "ws-1"}, {"label", "quorvale-7"}});
  ASSERT_FALSE(moved.is_error()) << moved.body;
  // The answer is a bare number and matches the single ws-1 text that moved; the ws-2 text stays
  // with main.
  EXPECT_EQ(moved.body, "1");

  const json there = texts_of(app, "quorvale-7");
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0]["content"], "IMPORTANT unsaved paragraph");
  const json here = texts_of(app, "main");
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(here[0]["rel"], "stays.md");

  // No window took the workspace: the window that handed it over takes its texts back.
  ASSERT_FALSE(app.call("hand_over_unsaved_texts", {{"wsId", "ws-1"}, {"label", "main"}}).is_error());
  // The call names the workspace and the receiver but not the present holder, so main gets back
  // what quorvale-7 held by giving its own label.
  EXPECT_EQ(texts_of(app, "main").size(), 2u);
  EXPECT_EQ(texts_of(app, "quorvale-7"), json::array());
}

// Every case works on the same key, so owner and sequence number alone decide which call wins.
// Numbers are compared within one owner: after a keep with 900 by quorvale-1 and a hand-over to
// main, a keep by main with 7 still replaces the text, although 7 is below 900.
TEST(UnsavedTexts, CallsArrivingOutOfOrderLeaveTheLatestState) {
  using explorer::UnsavedTexts;
  const UnsavedTexts::Key k{"ws-1", "/proj", "a.md"};
  struct Step {
    const char* what;
    std::string owner;
    int op;  // 0 keep, 1 drop
    std::uint64_t seq;
    std::string content;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Without a value, the case expects main to hold no text at all after the last step.
    std::optional<std::string> main_has;
  } cases[] = {
      {"an older keep after a newer one", {{"", "main", 0, 5, "new"}, {"", "main", 0, 4, "old"}}, "new"},
      {"a keep sent before the drop arrives after it", {{"", "main", 1, 5, ""}, {"", "main", 0, 4, "stale"}}, std::nullopt},
      {"a drop sent before the keep arrives after it", {{"", "main", 0, 5, "kept"}, {"", "main", 1, 4, ""}}, "kept"},
      {"a late keep of another window does not take a text away", {{"", "main", 0, 5, "mine"}, {"", "quorvale-1", 0, 6, "late"}}, "mine"},
      {"a late drop of another window does not drop it", {{"", "main", 0, 5, "mine"}, {"", "quorvale-1", 1, 6, ""}}, "mine"},
      // op 2: handed to the step's owner. The new owner's page counts from a lower base.
      {"a handed text takes its new owner's calls", {{"", "quorvale-1", 0, 900, "there"}, {"", "main", 2, 0, ""}, {"", "main", 0, 7, "here"}}, "here"},
      {"a late keep of the old owner does not pass a handed text",
       {{"", "main", 0, 5, "mine"}, {"", "main", 2, 0, ""}, {"", "quorvale-1", 0, 900, "late"}}, "mine"},
      {"a late drop of the old owner does not pass a handed mark",
       {{"", "quorvale-1", 1, 5, ""}, {"", "main", 2, 0, ""}, {"", "quorvale-1", 0, 900, "late"}}, std::nullopt},
  };
  // A fresh store for each case keeps the sequence marks of one from deciding the next. Drops
  // leave marks as well: in the second case a drop with 5 comes before any text, and the keep with
  // 4 that follows must still lose.
  for (const auto& c : cases) {
    UnsavedTexts t;
    for (const auto& s : c.steps) {
      if (s.op == 0) t.keep(s.owner, k, s.content, 1.0, s.seq);
      else if (s.op == 1) t.drop(s.owner, k, s.seq);
      else t.hand_over(k.ws, s.owner);
    }
    const auto mine = t.of("main");
    if (c.main_has) {
      // This has to stop the test, because the next line reads the first element.
      ASSERT_EQ(mine.size(), 1u) << c.name;
      EXPECT_EQ(mine[0].content, *c.main_has) << c.name;
    } else {
      EXPECT_TRUE(mine.empty()) << c.name;
    }
  }
}

TEST(UnsavedTexts, PastALimitTheFilesEarlierTextIsLetGoAndAClosedWindowsTextsGo) {
  using explorer::UnsavedTexts;
  UnsavedTexts t;
  const UnsavedTexts::Key big{"ws-1", "/proj", "big.txt"};
  // keep returns true when the text could not be kept and false when it was stored, so the
  // EXPECT_FALSE lines here are the successes.
  EXPECT_FALSE(t.keep("main", big, "small first", 1.0, 1));
  // An older text would come back as the latest one: none is kept rather than that.
  EXPECT_TRUE(t.keep("main", big, std::string(UnsavedTexts::kTextLimit + 1, 'x'), 1.0, 2));
  EXPECT_TRUE(t.of("main").empty());
  // A text of exactly kTextLimit bytes is accepted; the one refused above was a single byte
  // longer. The refusal does not block the file, as this newer call is stored.
  EXPECT_FALSE(t.keep("main", big, std::string(UnsavedTexts::kTextLimit, 'x'), 1.0, 3));

  // Together: three texts at the single limit fit, a fifth does not.
  for (std::uint64_t i = 0; i < 3; ++i)
    EXPECT_FALSE(t.keep("main", {"ws-1", "/proj", "f" + std::to_string(i)}, std::string(UnsavedTexts::kTextLimit, 'y'), 1.0, 10 + i));
  // big.txt and f0 to f2 now fill four times kTextLimit. This text has 17 bytes and is far below
  // the single limit, so it is the total that refuses it.
  EXPECT_TRUE(t.keep("main", {"ws-1", "/proj", "f3"}, "one byte too many", 1.0, 20));
  // A refusal for lack of total room costs the other files nothing: the four full texts are still
  // there.
  EXPECT_EQ(t.of("main").size(), 4u);
  // A text replaced by a smaller one frees its room.
  EXPECT_FALSE(t.keep("main", big, "small again", 1.0, 21));
  EXPECT_FALSE(t.keep("main", {"ws-1", "/proj", "f3"}, "now it fits", 1.0, 22));

  // These five bytes stay in the store when main is forgotten. The four texts at the end are
  // therefore 8 bytes short of the limit each, which leaves 32 bytes below the total shown to fit
  // above.
  EXPECT_FALSE(t.keep("quorvale-2", {"ws-2", "/p", "x"}, "other", 1.0, 23));
  t.forget_window("main");
  EXPECT_TRUE(t.of("main").empty());
  ASSERT_EQ(t.files().size(), 1u);
  EXPECT_EQ(t.files()[0].owner, "quorvale-2");
  // The room of the closed window's texts is free again.
  for (std::uint64_t i = 0; i < 4; ++i)
    EXPECT_FALSE(t.keep("main", {"ws-1", "/proj", "g" + std::to_string(i)}, std::string(UnsavedTexts::kTextLimit - 8, 'z'), 1.0, 30 + i));
}

TEST(UnsavedTexts, EveryWindowsUnsavedFilesAreListedThoseTooLargeToKeepIncludedAndBasesOnlyGrow) {
  using explorer::UnsavedTexts;
  UnsavedTexts t;
  const std::uint64_t first = t.seq_base();
  // Consecutive bases lie more than 2^31 apart, so a page counting up from an earlier base has
  // that many calls before it reaches the numbers of a later one.
  EXPECT_GT(t.seq_base(), first + (1ull << 31));
  EXPECT_FALSE(t.keep("main", {"ws-1", "/p", "a.md"}, "a", 1.0, first + 1));
  EXPECT_TRUE(t.keep("quorvale-1", {"ws-2", "/p", "huge.md"}, std::string(UnsavedTexts::kTextLimit + 1, 'x'), 1.0, 2));
  // Dropping a file that was never kept leaves its mark out of the list: two files are expected
  // below, not three.
  t.drop("main", {"ws-1", "/p", "gone.md"}, first + 2);
  const auto files = t.files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].owner, "main");
  EXPECT_TRUE(files[0].kept);
  EXPECT_EQ(files[1].key.rel, "huge.md");
  // A refused text still makes its file count as unsaved, and this flag is what tells a caller
  // that its content cannot be had from the store.
  EXPECT_FALSE(files[1].kept);
  // Dropped, the file is saved: no longer listed.
  t.drop("quorvale-1", {"ws-2", "/p", "huge.md"}, 3);
  EXPECT_EQ(t.files().size(), 1u);
}

}  // namespace
}  // namespace qv::testing
