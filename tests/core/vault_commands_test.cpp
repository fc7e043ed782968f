// The vault commands through the dispatcher, as the front end calls them: entries, the
// guard and auto-lock, the PIN with its lockout, lock and reset, and copying a secret.
#include <sodium.h>

#include "pty/redact.hpp"
#include "vault/copy.hpp"
#include "vault/entries.hpp"
#include "vault_support.hpp"

namespace qv::vault_test {
namespace {

using namespace qv::vault;
using ojson = nlohmann::ordered_json;

// The tests send commands by name through call() and compare the reply with what a direct load of
// the vault finds, so a command that answers well but stores the wrong thing still fails. The
// fixture's movable clock `now` stands in for waiting, and restart() drops what the process
// remembers, so what remains comes from the file and the credential store. A save draws a new
// nonce, so equal file text before and after a refused command shows that nothing was written.
// Direct loads and saves take the vault mutex, which must be free again before the next command.
// The copy tests at the end use real timers with short delays.
class VaultCommands : public VaultFixture {
 protected:
  std::string file() { return fs::exists(home.vault_file()) ? read_file(home.vault_file()) : "<none>"; }
  // Goes through the command, so it is subject to the lock and restarts the idle window. A helper
  // that returns a value cannot use ASSERT_TRUE, which returns without one; EXPECT_TRUE records
  // the failure and the test goes on.
  ojson list() {
    auto r = call("vault_list");
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
  // Bypasses the PIN guard, so tests can look at the stored data while the vault is locked.
  // Loading also refills the redaction list from the entries, so check that list before calling
  // this if the command's own effect on it matters.
  VaultData loaded() {
    std::lock_guard lock(vault_mutex());
    return loaded_unlocked();
  }
  // For a caller that already holds the vault mutex.
  VaultData loaded_unlocked() {
    // Index 0 holds the data, index 1 the error text. After a failed load the test is already
    // marked as failed, and the empty VaultData makes a later entries.at(0) throw instead of
    // reading past the end.
    auto r = load_vault(home.paths());
    EXPECT_EQ(r.index(), 0u);
    return r.index() == 0 ? std::move(std::get<0>(r)) : VaultData{};
  }
  // Answers while the vault is locked too, so a test can look at the lock without having to pass
  // it.
  ojson status() { return call("vault_security_status").value; }
  // A wrong PIN or a running lockout is a successful call whose value says ok: false. Malformed
  // PINs and a missing PIN setup come back as errors instead, so those tests use call() directly.
  ojson attempt(const char* cmd, json args) {
    auto r = call(cmd, args);
    EXPECT_TRUE(r.ok) << cmd << ": " << r.error;
    return r.value;
  }
  // ordered_json compares members in sequence, so a comparison with this object checks the order
  // of the fields as well as their values.
  static ojson pin_attempt(bool ok, std::uint64_t remaining) { return ojson{{"ok", ok}, {"lockout_remaining", remaining}}; }
  static ojson security(bool enabled, bool unlocked, std::uint64_t remaining) {
    return ojson{{"pin_enabled", enabled}, {"unlocked", unlocked}, {"lockout_remaining", remaining}};
  }
};

// ---- entries ------------------------------------------------------------------------------

TEST_F(VaultCommands, AddNormalisesAndValidatesInOrder) {
  // The rows run in order against one vault: "my_key" near the end is a duplicate because the
  // first row stored MY_KEY. The reserved names show that upper-casing comes before that check, as
  // "path" is refused as PATH.
  struct Case {
    std::string name, env, value, answer;  // answer: the stored env, or the error text
  } cases[] = {
      {"a", " my_key\t", "v1", "MY_KEY"},
      {"b", "stra\u00dfe", "v2", "STRASSE"},          // full mapping: one letter becomes two
      {"c", "\u0131d\u017f", "v3", "IDS"},            // dotless i and long s become ASCII
      {"d", "\u00a0_x1\u3000", "v4", "_X1"},          // Unicode blanks are trimmed too
      {"e", "1KEY", "v", "VAULT_ENV_START"},
      {"e", "\u00e9t\u00e9", "v", "VAULT_ENV_START"},  // É is a letter, but not an ASCII one
      {"e", "MY-KEY", "v", "VAULT_ENV_CHARS"},
      {"e", "", "v", "VAULT_ENV_REQUIRED"},
      {"e", " \u2003 ", "v", "VAULT_ENV_REQUIRED"},
      {"e", "path", "v", "VAULT_ENV_RESERVED:PATH"},
      {"e", "Quorvale_Session", "v", "VAULT_ENV_RESERVED:QUORVALE_SESSION"},
      {"e", "my_key", "v", "VAULT_ENV_DUPLICATE:MY_KEY"},
      {" \u3000", "1-bad", "v", "VAULT_NAME_REQUIRED"},  // name before value before env
      {"e", "1-bad", " \n", "VAULT_VALUE_REQUIRED"},
  };
  for (const auto& c : cases) {
    const std::string before = file();
    auto r = call("vault_add", {{"name", c.name}, {"env", c.env}, {"value", c.value}, {"inject", true}});
    // The prefix tells an expected error from an expected env, so a row that should succeed must
    // not have a stored name beginning with VAULT_.
    if (c.answer.rfind("VAULT_", 0) == 0) {
      EXPECT_EQ(r.error, c.answer) << c.env;
      EXPECT_EQ(file(), before);
    } else {
      ASSERT_TRUE(r.ok) << c.env << ": " << r.error;
      EXPECT_EQ(r.value["env"], c.answer);
    }
  }
  // The four accepted rows are there in the order they were added, and the refused ones left no
  // entry behind.
  ojson entries = list();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0]["env"], "MY_KEY");
  EXPECT_EQ(entries[3]["env"], "_X1");
}

TEST_F(VaultCommands, SummariesNeverCarryTheValue) {
  // Fixes the clock so that created_at in the reply can be compared exactly.
  now = 1'712'345'678;
  auto r = call("vault_add", {{"name", "  OpenAI  "}, {"env", "openai_api_key"}, {"value", "  sk-abcdefghijkl  "}, {"inject", false}});
  ASSERT_TRUE(r.ok) << r.error;
  const std::string id = r.value["id"];
  // Comparing the whole object also catches an extra field, which could carry the value. The
  // trimmed value has 15 characters, enough for the preview to show its last four.
  EXPECT_EQ(r.value, (ojson{{"id", id}, {"name", "OpenAI"}, {"env", "OPENAI_API_KEY"}, {"preview", "\u2026ijkl"}, {"inject", false}, {"created_at", 1'712'345'678}}));
  // The id has the usual UUID text form of 8-4-4-4-12 digits. Index 14 (8 + 1 + 4 + 1) starts the
  // third group, whose first digit is the version, here 4.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(list(), ojson::array({r.value}));
  EXPECT_EQ(loaded().entries.at(0).value, "sk-abcdefghijkl");  // stored trimmed
  EXPECT_EQ(r.value.dump().find("sk-"), std::string::npos);
}

// Below 12 characters the preview is six bullets whatever the length, so it does not tell how long
// a short secret is; from 12 on it shows the last four. The two Cyrillic cases separate characters
// from bytes: ten digits and four letters are 14 characters in 18 bytes and show four whole
// letters, while eight letters and "abc" are 11 characters in 19 bytes and stay hidden.
TEST(VaultPreview, CountsCharactersNotBytes) {
  EXPECT_EQ(preview_value(""), "\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_EQ(preview_value("abcdefghijk"), "\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_EQ(preview_value("abcdefghijkl"), "\u2026ijkl");
  EXPECT_EQ(preview_value("0123456789\u0436\u0437\u0438\u0439"), "\u2026\u0436\u0437\u0438\u0439");
  EXPECT_EQ(preview_value("\u0436\u0437\u0438\u0439\u0436\u0437\u0438\u0439abc"), "\u2022\u2022\u2022\u2022\u2022\u2022");
}

TEST_F(VaultCommands, UpdateChecksTheNameFirstAndChangesOnlyWhatIsGiven) {
  const std::string a = add("A", "OPENAI_API_KEY", "value-a-12345");
  // The last argument turns inject off, so an update that was partly applied before being refused
  // would show up below as true.
  const std::string b = add("B", "OTHER", "value-b-12345", false);

  // Re-using an entry's own name is fine and rewrites the file (new nonce).
  std::string before = file();
  auto same = call("vault_update", {{"id", a}, {"env", "openai_api_key"}});
  ASSERT_TRUE(same.ok) << same.error;
  EXPECT_NE(file(), before);
  EXPECT_EQ(call("vault_update", {{"id", b}, {"env", "openai_api_key"}}).error, "VAULT_ENV_DUPLICATE:OPENAI_API_KEY");
  // The env is checked before the id is looked up: an unknown id with a taken name reports the
  // duplicate, and the same id with a free name reports that the entry is missing.
  EXPECT_EQ(call("vault_update", {{"id", "no-such-id"}, {"env", "other"}}).error, "VAULT_ENV_DUPLICATE:OTHER");
  EXPECT_EQ(call("vault_update", {{"id", "no-such-id"}, {"env", "free"}}).error, "VAULT_NOT_FOUND");
  EXPECT_EQ(call("vault_update", {{"id", a}, {"env", "9x"}}).error, "VAULT_ENV_START");

  before = file();
  // The inject change is valid by itself, but the blank value refuses the whole update. An update
  // is applied completely or not at all.
  EXPECT_EQ(call("vault_update", {{"id", b}, {"inject", true}, {"value", " \t "}}).error, "VAULT_VALUE_REQUIRED");
  EXPECT_EQ(call("vault_update", {{"id", b}, {"inject", true}, {"name", "\u3000"}}).error, "VAULT_NAME_REQUIRED");
  EXPECT_EQ(file(), before);
  EXPECT_EQ(list()[1]["inject"], false);

  // A null argument counts as not given, so name and env keep their values. The new value is
  // trimmed before it is stored and previewed.
  auto r = call("vault_update", {{"id", b}, {"inject", true}, {"value", " new-value-b-99 "}, {"name", nullptr}, {"env", nullptr}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["name"], "B");
  EXPECT_EQ(r.value["env"], "OTHER");
  EXPECT_EQ(r.value["inject"], true);
  EXPECT_EQ(r.value["preview"], "\u2026b-99");
  auto d = loaded();
  EXPECT_EQ(d.entries.at(1).value, "new-value-b-99");
  EXPECT_EQ(d.entries.at(0).value, "value-a-12345");
  EXPECT_EQ(call("vault_update", {{"id", a}, {"name", " Renamed "}}).value["name"], "Renamed");
}

TEST_F(VaultCommands, DeleteKeepsTheOrderOfTheOthers) {
  const std::string a = add("A", "A1", "value-a-1");
  const std::string b = add("B", "B1", "value-b-1");
  const std::string c = add("C", "C1", "value-c-1");
  const std::string before = file();
  EXPECT_EQ(call("vault_delete", {{"id", "nope"}}).error, "VAULT_NOT_FOUND");
  EXPECT_EQ(file(), before);
  auto r = call("vault_delete", {{"id", b}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  ojson l = list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["id"], a);
  EXPECT_EQ(l[1]["id"], c);
  // Once an entry is gone its value is no longer redacted; the two that remain keep their order
  // here as well.
  EXPECT_EQ(*redaction_list(), (std::vector<std::string>{"value-a-1", "value-c-1"}));
}

TEST_F(VaultCommands, ArgumentsAreCheckedBeforeTheVaultIsTouched) {
  // The text "yes" is not converted to true. The refusal names the argument and the command, and
  // no vault file is made.
  EXPECT_EQ(call("vault_add", {{"name", "n"}, {"env", "E"}, {"value", "v"}, {"inject", "yes"}}).error,
            "invalid args `inject` for command `vault_add`: invalid type: string \"yes\", expected a boolean");
  EXPECT_FALSE(fs::exists(home.vault_file()));
}

// ---- guard and auto-lock ---------------------------------------------------------------------

TEST_F(VaultCommands, NoPinNeverLocks) {
  // With no PIN there is nothing to unlock with, so neither vault_lock nor a long idle time may
  // shut the vault, and the status reports it as unlocked.
  add("A", "A1", "value-a-1");
  call("vault_lock");
  now += 100000;
  EXPECT_TRUE(call("vault_list").ok);
  EXPECT_EQ(status(), security(false, true, 0));
}

TEST_F(VaultCommands, AutoLockAfterThreeHundredIdleSeconds) {
  add("A", "A1", "value-a-1");
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  EXPECT_EQ(status(), security(true, true, 0));

  now += 300;  // exactly the limit: still active, and the window restarts
  EXPECT_TRUE(call("vault_list").ok);
  // This makes 600 seconds since the PIN was set, so the next call passes only because the one
  // before it restarted the window.
  now += 300;
  EXPECT_TRUE(call("vault_list").ok);

  now += 200;  // status queries look at the window without extending it
  EXPECT_EQ(status(), security(true, true, 0));
  // Now 200 + 101 = 301 seconds have passed since the last vault_list, one more than allowed. Had
  // the status query in between counted as activity, it would be 101 and the vault would still be
  // open.
  now += 101;
  EXPECT_EQ(status(), security(true, false, 0));
  EXPECT_EQ(call("vault_list").error, "VAULT_LOCKED");
  now -= 1000;  // even with the clock set back, it stays locked until a PIN is given
  EXPECT_EQ(call("vault_list").error, "VAULT_LOCKED");

  // The right PIN opens the vault and starts a new window at the clock as it now stands, 1000
  // seconds back. The next step is measured from there.
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "123456"}}), pin_attempt(true, 0));
  now += 301;
  const std::string before = file();
  EXPECT_EQ(call("vault_add", {{"name", "B"}, {"env", "B1"}, {"value", "v"}, {"inject", true}}).error, "VAULT_LOCKED");
  EXPECT_EQ(file(), before);
}

TEST_F(VaultCommands, ClockBeforeTheLastActivityCountsAsNoIdleTime) {
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  // Taking the later time from the earlier one in unsigned arithmetic would give a huge idle time
  // and lock the vault; a clock that went back must count as zero idle seconds.
  now -= 5000;
  EXPECT_TRUE(call("vault_list").ok);
  now = -20;  // before 1970: time 0
  EXPECT_TRUE(call("vault_list").ok);
  // Counted from time 0 this is at most 250 idle seconds, within the limit of 300.
  now = 250;
  EXPECT_TRUE(call("vault_list").ok);
}

TEST_F(VaultCommands, LockedAtStartAndAfterLock) {
  add("A", "A1", "value-a-1");
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  ASSERT_TRUE(call("vault_lock").ok);
  EXPECT_EQ(status(), security(true, false, 0));
  const std::string before = file();
  // No entry has the id "x", yet the answer is VAULT_LOCKED and not VAULT_NOT_FOUND: the guard
  // runs before the lookup, so a locked vault does not tell which ids exist.
  for (auto [cmd, args] : std::vector<std::pair<const char*, json>>{
           {"vault_list", json::object()},
           {"vault_add", {{"name", "B"}, {"env", "B1"}, {"value", "v"}, {"inject", true}}},
           {"vault_update", {{"id", "x"}, {"name", "n"}}},
           {"vault_delete", {{"id", "x"}}},
           {"vault_copy_secret", {{"id", "x"}}},
       }) {
    EXPECT_EQ(call(cmd, args).error, "VAULT_LOCKED") << cmd;
  }
  EXPECT_EQ(file(), before);
  // The clipboard is an optional that stays unset until something is written, so this shows that
  // the refused copy did not touch it.
  EXPECT_FALSE(app->clipboard);

  restart();  // a new process starts locked
  EXPECT_EQ(call("vault_list").error, "VAULT_LOCKED");

  // The load comes first: a damaged file is reported as such even while locked.
  write_file(home.vault_file(), "{}");
  EXPECT_EQ(call("vault_list").error, "missing field `v` at line 1 column 2");
}

TEST_F(VaultCommands, SessionsStillGetTheEntriesWhileLocked) {
  add("A", "A1", "value-a-123");
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  restart();
  set_redaction_list({});
  // load_vault does not ask the guard: the lock holds back the commands, while a caller that holds
  // the mutex can still load the entries for a session.
  std::lock_guard lock(vault_mutex());
  auto r = load_vault(home.paths());
  ASSERT_EQ(r.index(), 0u);
  EXPECT_EQ(std::get<0>(r).entries.at(0).value, "value-a-123");
  // The list was emptied just before, so the value can only have come from this load.
  EXPECT_EQ(*redaction_list(), std::vector<std::string>{"value-a-123"});
}

// ---- PIN ------------------------------------------------------------------------------------

TEST_F(VaultCommands, MalformedPinsAreNeverCounted) {
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  const std::string before = file();
  // Too short, too long, a letter, six digits that are not ASCII, empty, and six characters with a
  // blank among them.
  for (const char* pin : {"12345", "1234567", "12345a", "\u0661\u0662\u0663\u0664\u0665\u0666", "", "12 456"}) {
    EXPECT_EQ(call("vault_verify_pin", {{"pin", pin}}).error, "VAULT_PIN_FORMAT") << pin;
    EXPECT_EQ(call("vault_disable_pin", {{"pin", pin}}).error, "VAULT_PIN_FORMAT") << pin;
    // "000000" is well formed but wrong. If it were compared before the format of the new PIN was
    // checked, the call would count as a miss; the next line covers the same with the roles
    // exchanged.
    EXPECT_EQ(call("vault_change_pin", {{"current", "000000"}, {"new", pin}}).error, "VAULT_PIN_FORMAT") << pin;
    EXPECT_EQ(call("vault_change_pin", {{"current", pin}, {"new", "000000"}}).error, "VAULT_PIN_FORMAT") << pin;
  }
  // A PIN is already set here, so this answer also shows that the format check comes before the
  // check for an existing PIN.
  EXPECT_EQ(call("vault_set_pin", {{"pin", "12345"}}).error, "VAULT_PIN_FORMAT");
  EXPECT_EQ(file(), before);
  EXPECT_EQ(loaded().pin->failed, 0u);
}

TEST_F(VaultCommands, SetPinStoresAnArgon2idHashThatAnotherImplementationVerifies) {
  // sodium_init returns 0 the first time and 1 if the library is already set up; a negative result
  // is the failure.
  ASSERT_EQ(sodium_init() >= 0, true);
  // Without a PIN there is nothing to verify, and asking must not create a vault file as a side
  // effect.
  EXPECT_EQ(call("vault_verify_pin", {{"pin", "123456"}}).error, "VAULT_PIN_NOT_ENABLED");
  EXPECT_FALSE(fs::exists(home.vault_file()));
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "204060"}}).ok);
  const std::string hash = loaded().pin->hash;
  EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);
  // After the parameters come a 16-byte salt and a 32-byte hash in base64 without padding, 22 and
  // 43 characters, with one `$` between them.
  EXPECT_EQ(hash.size(), std::string("$argon2id$v=19$m=19456,t=2,p=1$").size() + 22 + 1 + 43);
  EXPECT_EQ(crypto_pwhash_str_verify(hash.c_str(), "204060", 6), 0);
  EXPECT_NE(crypto_pwhash_str_verify(hash.c_str(), "204061", 6), 0);

  EXPECT_EQ(call("vault_set_pin", {{"pin", "111111"}}).error, "VAULT_PIN_ALREADY_ENABLED");
  EXPECT_EQ(loaded().pin->hash, hash);

  // And a hash made by libsodium is accepted here.
  char other[crypto_pwhash_STRBYTES];
  // libsodium takes the memory limit in bytes while the hash string gives it in KiB, hence 19456 *
  // 1024.
  ASSERT_EQ(crypto_pwhash_str_alg(other, "777777", 6, 2, 19456 * 1024, crypto_pwhash_ALG_ARGON2ID13), 0);
  {
    // The block ends before the next command so that the mutex is free again when that command
    // runs.
    std::lock_guard lock(vault_mutex());
    VaultData d = loaded_unlocked();
    d.pin->hash = other;
    ASSERT_EQ(save_vault(home.paths(), d), "");
  }
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "777777"}}), pin_attempt(true, 0));
}

TEST_F(VaultCommands, LockoutScheduleAndItsEnd) {
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "000000"}}), pin_attempt(false, 0));
  // The first four misses cost nothing; the fifth starts a lockout of 30 seconds.
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "000000"}}), pin_attempt(false, 30));
  now += 10;
  // During a lockout even the right PIN is not looked at.
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "123456"}}), pin_attempt(false, 20));
  EXPECT_EQ(attempt("vault_disable_pin", {{"pin", "123456"}}), pin_attempt(false, 20));
  // Still 5 after two more calls: attempts made during a lockout are not counted, so they do not
  // lengthen it.
  EXPECT_EQ(loaded().pin->failed, 5u);
  EXPECT_EQ(status(), security(true, true, 20));  // a miss does not relock a vault that is open

  // The sixth miss gives 60 seconds and the time doubles from there, up to a cap of 300: after 240
  // comes 300 and not 480. Waiting 300 seconds each time outlasts the longest lockout, so each of
  // these attempts is really checked.
  for (std::uint64_t expected : {60, 120, 240, 300, 300}) {
    now += 300;
    EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "000000"}}), pin_attempt(false, expected));
  }
  now += 300;
  // The right PIN clears the count. Without that, the miss on the next line would answer 300
  // instead of 0.
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "123456"}}), pin_attempt(true, 0));
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "000000"}}), pin_attempt(false, 0));  // a new series
}

TEST_F(VaultCommands, LockoutSurvivesARestart) {
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  for (int i = 0; i < 5; ++i) attempt("vault_verify_pin", {{"pin", "999999"}});
  restart();
  now += 12;
  // Five misses started 30 seconds and 12 have gone by, which leaves 18. The count and the end of
  // the lockout are kept in the file, so starting the program again does not shorten the wait.
  EXPECT_EQ(status(), security(true, false, 18));
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "123456"}}), pin_attempt(false, 18));
}

TEST_F(VaultCommands, ChangeAndDisable) {
  add("A", "A1", "value-a-1");
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  const std::string first_hash = loaded().pin->hash;

  // A wrong current PIN is a miss, keeps the hash, and does not relock an open vault.
  EXPECT_EQ(attempt("vault_change_pin", {{"current", "000000"}, {"new", "654321"}}), pin_attempt(false, 0));
  EXPECT_EQ(loaded().pin->hash, first_hash);
  EXPECT_EQ(loaded().pin->failed, 1u);
  EXPECT_TRUE(call("vault_list").ok);
  EXPECT_EQ(attempt("vault_disable_pin", {{"pin", "000000"}}), pin_attempt(false, 0));
  // Change and disable count their misses on the same counter as verify, so switching between the
  // commands gains no extra attempts.
  EXPECT_EQ(loaded().pin->failed, 2u);

  // Locks first, so that the vault_list after the change can succeed only because the change
  // itself unlocked the vault.
  ASSERT_TRUE(call("vault_lock").ok);
  EXPECT_EQ(attempt("vault_change_pin", {{"current", "123456"}, {"new", "654321"}}), pin_attempt(true, 0));
  EXPECT_EQ(loaded().pin->failed, 0u);
  EXPECT_TRUE(call("vault_list").ok);  // unlocked by the correct PIN
  // The old PIN is now an ordinary miss; the new one is what disable accepts.
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "123456"}}), pin_attempt(false, 0));
  EXPECT_EQ(attempt("vault_disable_pin", {{"pin", "654321"}}), pin_attempt(true, 0));
  EXPECT_EQ(status(), security(false, true, 0));
  EXPECT_FALSE(loaded().pin);
  // With the PIN gone a new process starts open, unlike the locked start of a vault that has one.
  restart();
  EXPECT_TRUE(call("vault_list").ok);
}

TEST_F(VaultCommands, StoredHashTroubles) {
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  // Sets the miss count back to zero together with the hash, so each case below counts from 0. A
  // failing ASSERT_EQ in here leaves the lambda, not the test.
  auto set_hash = [&](const std::string& h) {
    std::lock_guard lock(vault_mutex());
    VaultData d = loaded_unlocked();
    d.pin->hash = h;
    d.pin->failed = 0;
    ASSERT_EQ(save_vault(home.paths(), d), "");
  };
  // A string that is not a PHC string at all: its message, and no miss.
  set_hash("not a hash");
  auto r = call("vault_verify_pin", {{"pin", "123456"}});
  EXPECT_EQ(r.error.rfind("PIN hash is not a PHC string", 0), 0u) << r.error;
  EXPECT_EQ(loaded().pin->failed, 0u);
  // A well-formed string this build cannot use: a miss.
  set_hash("$scrypt$ln=15,r=8,p=1$c2FsdHNhbHQ$dGhpc2lzYWhhc2h2YWx1ZQ");
  EXPECT_EQ(attempt("vault_verify_pin", {{"pin", "123456"}}), pin_attempt(false, 0));
  EXPECT_EQ(loaded().pin->failed, 1u);
}

TEST_F(VaultCommands, ResetRemovesFileKeyAndState) {
  EXPECT_TRUE(call("vault_reset").ok);  // nothing there: still fine
  add("A", "A1", "value-a-123");
  ASSERT_TRUE(call("vault_set_pin", {{"pin", "123456"}}).ok);
  const std::string key = store->vault_key_text();
  ASSERT_FALSE(key.empty());

  store->remove_failure = "Platform secure storage failure: the keyring is locked";
  // The file is removed before the key, so a failure at the key leaves a key without a file and
  // not a file that nothing can open. The message says how far the reset got.
  EXPECT_EQ(call("vault_reset").error,
            "vault file removed, but the vault key could not be deleted from the credential store: Platform secure storage "
            "failure: the keyring is locked");
  EXPECT_FALSE(fs::exists(home.vault_file()));
  // An unfinished reset keeps the old values redacted.
  EXPECT_EQ(*redaction_list(), std::vector<std::string>{"value-a-123"});

  store->remove_failure.reset();
  // Repeating the reset works although the file is already gone: it still removes the key and then
  // empties the redaction list.
  EXPECT_TRUE(call("vault_reset").ok);
  EXPECT_TRUE(store->vault_key_text().empty());
  EXPECT_TRUE(redaction_list()->empty());
  EXPECT_EQ(status(), security(false, true, 0));
  EXPECT_EQ(list(), ojson::array());
  add("B", "B1", "value-b-123");
  EXPECT_FALSE(store->vault_key_text().empty());
  // The next vault gets a newly made key, so the old key cannot open it.
  EXPECT_NE(store->vault_key_text(), key);
}

// ---- copy -----------------------------------------------------------------------------------

class VaultCopy : public VaultCommands {
 protected:
  // The base set-up comes first. The short delay replaces the normal one so that the timers finish
  // within a test.
  void SetUp() override {
    VaultCommands::SetUp();
    vault::testing::set_clipboard_clear_delay(std::chrono::milliseconds(500));
  }
  void TearDown() override {
    // Clearing threads still running hold the app: let them finish first.
    app->wait_for([&] { return app->clipboard_reads >= expected_reads; });
    VaultCommands::TearDown();
  }
  // The clipboard reads to expect from the clearing timers by the end of the test, one for each
  // successful copy. It is a running total, so a test that starts another timer must raise it, or
  // TearDown does not wait for that timer.
  int expected_reads = 0;
};

TEST_F(VaultCopy, CopiesAsSecretAndClearsOnlyItsOwnValue) {
  const std::string a = add("A", "A1", "value-a-123");
  const std::string b = add("B", "B1", "value-b-456");
  auto r = call("vault_copy_secret", {{"id", a}});
  ASSERT_TRUE(r.ok) << r.error;
  // The answer is 30 even though the fixture has set the delay to 500 ms, so the reply does not
  // follow the test delay.
  EXPECT_EQ(r.value, 30);
  {
    // The timer threads work on the same clipboard, so the test reads it under the app's mutex.
    std::lock_guard lock(app->mu);
    EXPECT_EQ(app->clipboard, "value-a-123");
    EXPECT_TRUE(app->clipboard_secret);
  }
  expected_reads = 1;
  // Cleared to an empty text, not to nothing.
  EXPECT_TRUE(app->wait_for([&] { return app->clipboard == std::optional<std::string>(""); }));

  // A's timer finds B's value and leaves it; B's own timer clears it.
  vault::testing::set_clipboard_clear_delay(std::chrono::milliseconds(300));
  ASSERT_TRUE(call("vault_copy_secret", {{"id", a}}).ok);
  vault::testing::set_clipboard_clear_delay(std::chrono::milliseconds(2000));
  ASSERT_TRUE(call("vault_copy_secret", {{"id", b}}).ok);
  // One timer from the first part and two from this one.
  expected_reads = 3;
  // The second read is A's timer at about 300 ms. B's runs at about 2000 ms, which leaves time to
  // see that B's value is still there before it is cleared.
  ASSERT_TRUE(app->wait_for([&] { return app->clipboard_reads >= 2; }));
  {
    std::lock_guard lock(app->mu);
    EXPECT_EQ(app->clipboard, "value-b-456");
  }
  EXPECT_TRUE(app->wait_for([&] { return app->clipboard == std::optional<std::string>(""); }));

  // Something the user copied meanwhile stays.
  vault::testing::set_clipboard_clear_delay(std::chrono::milliseconds(300));
  ASSERT_TRUE(call("vault_copy_secret", {{"id", a}}).ok);
  app->clipboard_write_text("user text");
  expected_reads = 4;
  // Only after the fourth read has A's timer made its decision; checking earlier would prove
  // nothing.
  ASSERT_TRUE(app->wait_for([&] { return app->clipboard_reads == 4; }));
  std::lock_guard lock(app->mu);
  EXPECT_EQ(app->clipboard, "user text");
}

TEST_F(VaultCopy, FailuresLeaveTheClipboardAlone) {
  add("A", "A1", "value-a-123");
  // A known text makes both an overwrite and a clearing visible. No copy succeeds in this test, so
  // expected_reads stays 0.
  app->clipboard_write_text("before");
  EXPECT_EQ(call("vault_copy_secret", {{"id", "nope"}}).error, "VAULT_NOT_FOUND");
  write_file(home.vault_file(), "[");
  // The id is unknown here too, but the load comes before the lookup, so the parse error is the
  // answer.
  EXPECT_EQ(call("vault_copy_secret", {{"id", "nope"}}).error, "EOF while parsing a value at line 1 column 1");
  std::lock_guard lock(app->mu);
  EXPECT_EQ(app->clipboard, "before");
}

TEST_F(VaultCopy, ClipboardWriteFailureIsTheAnswer) {
  const std::string a = add("A", "A1", "value-a-123");
  // The clipboard's own message is passed on unchanged, and expected_reads stays 0, so TearDown
  // waits for no timer after this failed copy.
  app->clipboard_failure = "the clipboard is not available";
  EXPECT_EQ(call("vault_copy_secret", {{"id", a}}).error, "the clipboard is not available");
}

}  // namespace
}  // namespace qv::vault_test
