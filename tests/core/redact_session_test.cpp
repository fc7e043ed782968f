// Masking in the output of real sessions: a shell in a pseudo-terminal prints a secret in
// pieces, and what reaches the events never shows it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv
