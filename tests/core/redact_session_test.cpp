// Masking in the output of real sessions: a shell in a pseudo-terminal prints a secret in
// pieces, and what reaches the events never shows it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pty/redact.hpp"
#include "pty_support.hpp"

namespace qv {
namespace {

using test::App;
using test::create;
using test::output;
using test::TempDir;
using test::wait_closed;
using test::wait_output;

const std::string S = "Zq7Lm2Xv9Pa4Rt6Yb8Nc";
// The shell assembles S from two variables, so the echo of the typed line never holds it.
const std::string kParts = "a=Zq7Lm2; b=Xv9Pa4Rt6Yb8Nc; ";

class RedactSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home.str().c_str(), 1);
    ::unsetenv("ENV");
    app = std::make_unique<App>(test::paths_under(home.path()));
  }
  void TearDown() override {
    app.reset();
    set_redaction_list({});
  }
  TempDir home;
  std::unique_ptr<App> app;
};

TEST_F(RedactSession, SecretAddedWhileRunningIsMaskedAcrossReadsAndEscapes) {
  set_redaction_list({});
  const std::string id = create(*app, "/bin/sh");
  ASSERT_FALSE(id.empty());
  test::write(*app, id, kParts + "printf '<%s%s>\\n' \"$a\" \"$b\"\r");
  ASSERT_TRUE(wait_output(*app, id, "<" + S + ">")) << output(*app, id);
  const std::size_t before = output(*app, id).size();

  // The vault now holds S: the running session masks it from its next read on, also when
  // its first bytes arrive in one read and the rest, behind a colour change, in a later one.
  set_redaction_list({S});
  test::write(*app, id, "printf '[%s' \"$a\"; sleep 0.3; printf '\\033[1m%s\\033[0m|%s%s]\\n' \"$b\" \"$a\" \"$b\"\r");
  ASSERT_TRUE(wait_output(*app, id, "]\r\n")) << output(*app, id);
  const std::string after = output(*app, id).substr(before);
  EXPECT_EQ(after.find(S), std::string::npos) << after;
  EXPECT_NE(after.find("[******\x1b[1m**************\x1b[0m|********************]"), std::string::npos) << after;
}

TEST_F(RedactSession, HeldBackBytesAreDeliveredWhenTheProgramEnds) {
  set_redaction_list({S});
  const std::string id = create(*app, "/bin/sh");
  ASSERT_FALSE(id.empty());
  test::write(*app, id, kParts + "printf 'end:%s' \"$a\"; exit\r");
  ASSERT_EQ(wait_closed(*app, id), "reader-died");
  EXPECT_NE(output(*app, id).find("end:Zq7Lm2"), std::string::npos) << output(*app, id);
}

TEST_F(RedactSession, FastOutputShowsNoByteOfASecretWhereverItsReadsEnd) {
  // Many secrets, each after filler of another length and now and then after a few of a
  // secret's first bytes that lead nowhere, written as fast as the terminal takes them: every
  // offset of a secret meets the end of some read.
  std::mt19937 rng(52);
  const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::vector<std::string> secrets;
  for (int i = 0; i < 24; ++i) {
    std::string v;
    for (int k = 0; k < 16 + i % 5; ++k) v += alphabet[rng() % alphabet.size()];
    secrets.push_back(v);
  }
  std::string stream = "BEGIN>", expected = "BEGIN>";
  for (std::size_t i = 0; stream.size() < 1'500'000; ++i) {
    std::string filler(i % 41, 'a' + char(i % 26));
    const std::string& v = secrets[rng() % secrets.size()];
    if (i % 7 == 0) filler += secrets[rng() % secrets.size()].substr(0, 1 + i % 3) + "-";
    if (i % 13 == 0) filler += "\n";
    stream += filler + v;
    expected += filler + std::string(v.size(), '*');
  }
  stream += "<END";
  expected += "<END";
  std::string want;
  for (char c : expected) want += c == '\n' ? std::string("\r\n") : std::string(1, c);
  test::write_file(home.path() / "stream.txt", stream);

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string id = create(*app, "/bin/sh");
    ASSERT_FALSE(id.empty());
    set_redaction_list(secrets);
    test::write(*app, id, "cat stream.txt; echo; echo DONE-$((6*7))\r");
    ASSERT_TRUE(wait_output(*app, id, "DONE-42\r\n")) << output(*app, id).size();
    const std::string out = output(*app, id);
    const auto from = out.find("BEGIN>"), to = out.find("<END");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string got = out.substr(from, to + 4 - from);
    ASSERT_EQ(got.size(), want.size());
    std::size_t first_diff = 0;
    while (first_diff < got.size() && got[first_diff] == want[first_diff]) ++first_diff;
    EXPECT_EQ(first_diff, got.size()) << "clear bytes at " << first_diff << ": "
                                      << got.substr(first_diff > 20 ? first_diff - 20 : 0, 60);
    EXPECT_EQ(test::call(*app, "close_pty", {{"sessionId", id}}), json({{"ok", nullptr}}));
  }
}

}  // namespace
}  // namespace qv
