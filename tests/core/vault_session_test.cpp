// The vault as real terminal sessions see it: entries marked for injection become the
// shell's variables (also while the vault is locked), their values are masked in the
// output, and an unreadable vault is reported while the session still starts.
#include <gtest/gtest.h>

#include "pty/redact.hpp"
#include "pty_support.hpp"
#include "vault_support.hpp"

namespace qv {
namespace {

const std::string kSecret = "Zq0Hk5Da2Vb6Ys3Ee8Pm";

// The credential store, the cached key, the guard and the redaction list belong to the process,
// not to the App, so they have to be put back after each test or they would reach the next one.
class VaultSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home.str().c_str(), 1);
    ::unsetenv("ENV");
    vault::testing::set_credential_store(store);
    vault::forget_cached_vault_key();
    vault::testing::reset_guard();
    app = std::make_unique<test::App>(test::paths_under(home.path()));
  }
  void TearDown() override {
    // The application goes first, while the fake store it ran on is still installed.
    app.reset();
    vault::testing::set_credential_store(nullptr);
    vault::forget_cached_vault_key();
    vault::testing::reset_guard();
    set_redaction_list({});
  }
  json call(const std::string& cmd, json args = json::object()) { return test::call(*app, cmd, std::move(args)); }
  std::filesystem::path vault_file() const { return home.path() / "data" / "vault.enc"; }

  test::TempDir home;
  std::shared_ptr<vault_test::FakeStore> store = std::make_shared<vault_test::FakeStore>();
  std::unique_ptr<test::App> app;
};

TEST_F(VaultSession, InjectedEvenWhileLockedAndMaskedInTheOutput) {
  // The variable is given in lower case, yet the shell below reads TOKEN_A: the name is stored in
  // upper case.
  ASSERT_TRUE(call("vault_add", {{"name", "A"}, {"env", "token_a"}, {"value", kSecret}, {"inject", true}}).contains("ok"));
  ASSERT_TRUE(call("vault_add", {{"name", "B"}, {"env", "NOT_INJECTED"}, {"value", "kept-out-of-sessions"}, {"inject", false}}).contains("ok"));
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).contains("ok"));
  // A new process: the vault is locked, and the redaction list is not filled yet.
  vault::forget_cached_vault_key();
  vault::testing::reset_guard();
  set_redaction_list({});
  ASSERT_EQ(call("vault_list")["err"], "VAULT_LOCKED");

  const std::string id = test::create(*app, "/bin/sh");
  ASSERT_FALSE(id.empty());
  // The length, 20, shows that the shell holds the real value even though the output is masked.
  // ${NOT_INJECTED-unset} prints "unset" only if the variable does not exist at all. The final \r
  // is the Enter key.
  test::write(*app, id, "printf '<%s|%s>\\n' \"${#TOKEN_A}\" \"${NOT_INJECTED-unset}\"; printf '[%s]\\n' \"$TOKEN_A\"\r");
  // The terminal echoes the typed command too, but there the bracket is followed by a backslash,
  // so only the printed result matches.
  ASSERT_TRUE(test::wait_output(*app, id, "]\r\n")) << test::output(*app, id);
  const std::string out = test::output(*app, id);
  EXPECT_NE(out.find("<20|unset>"), std::string::npos) << out;
  EXPECT_NE(out.find("[" + std::string(kSecret.size(), '*') + "]"), std::string::npos) << out;
  EXPECT_EQ(out.find(kSecret), std::string::npos) << out;
  // A locked vault does not count as an unreadable one.
  EXPECT_TRUE(app->events("vault-error").empty());
}

TEST_F(VaultSession, UnreadableVaultIsReportedAndTheSessionStartsWithoutIt) {
  std::filesystem::create_directories(vault_file().parent_path());
  // Four base64 characters are 3 bytes, fewer than the 16-byte GCM tag, so this cannot decrypt
  // under any key.
  vault_test::write_file(vault_file(), R"({"v":1,"nonce":"AAAAAAAAAAAAAAAA","data":"AAAA"})");
  ::testing::internal::CaptureStderr();
  const std::string id = test::create(*app, "/bin/sh");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(id.empty());
  // Emitted before create_pty answered.
  auto events = app->events("vault-error");
  ASSERT_EQ(events.size(), 1u);
  const std::string message = "vault decryption failed (key mismatch or corrupt file)";
  EXPECT_EQ(events[0].payload, (json{{"sessionId", id}, {"message", message}}));
  EXPECT_NE(err.find("[vault] unreadable at session spawn, starting without injected keys: " + message), std::string::npos) << err;
  // The sum keeps the echoed command from matching: "alive-42" appears only once the shell has run
  // it.
  test::write(*app, id, "echo alive-$((40+2))\r");
  EXPECT_TRUE(test::wait_output(*app, id, "alive-42")) << test::output(*app, id);
}

}  // namespace
}  // namespace qv
