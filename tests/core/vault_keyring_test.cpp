// The vault key in a real Secret Service: a private session bus with its own gnome-keyring
// for each test, and the application as separate harness processes, so that "restart" is a
// new process. The keyring is inspected with plain D-Bus calls, independent of the code
// under test, and vault.enc with libsodium's own AES-GCM and Argon2id.
#include <signal.h>
#include <sodium.h>

#include <set>

#include <nlohmann/json.hpp>

#include "vault/codec.hpp"
#include "vault_support.hpp"

namespace qv::vault_test {
namespace {

using ojson = nlohmann::ordered_json;

// The variable name doubles as the entry's name and injection is on, so a test chooses only the
// id, the variable and the value.
json add_request(int id, const std::string& env, const std::string& value) {
  return {{"id", id}, {"cmd", "vault_add"}, {"args", {{"name", env}, {"env", env}, {"value", value}, {"inject", true}}}};
}
json request(int id, const char* cmd, json args = json::object()) { return {{"id", id}, {"cmd", cmd}, {"args", args}}; }

// Each run() is a separate process that has exited by the time the call returns, so one run
// reaches the next only through the files under home and the items in the keyring.
class VaultKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<KeyringBus>(home.root);
    bus->start_keyring(true);
  }
  HarnessRun run(const std::vector<json>& requests) { return run_harness(requests, bus->env(), home.root); }
  std::string vault_file() { return fs::exists(bus->vault_file()) ? read_file(bus->vault_file()) : "<none>"; }

  // vault.enc opened with the key read straight from the keyring and libsodium's AES-GCM.
  std::string decrypt_independently() {
    const std::string key_text = bus->vault_key_text();
    auto key = base64_decode_or_fail(key_text);
    auto env = json::parse(read_file(bus->vault_file()));
    auto nonce = base64_decode_or_fail(env["nonce"].get<std::string>());
    auto sealed = base64_decode_or_fail(env["data"].get<std::string>());
    // The sealed bytes end in the 16-byte GCM tag, so this buffer is 16 bytes longer than the
    // text; len receives the true length and trims the result below.
    std::vector<unsigned char> plain(sealed.size());
    unsigned long long len = 0;
    // The sizes are checked first because libsodium reads 32 key bytes and 12 nonce bytes without
    // being told the lengths. A failed base64 decode arrives here as an empty vector and stops at
    // this test.
    if (key.size() != 32 || nonce.size() != 12 ||
        crypto_aead_aes256gcm_decrypt(plain.data(), &len, nullptr, sealed.data(), sealed.size(), nullptr, 0, nonce.data(), key.data()) != 0) {
      ADD_FAILURE() << "vault.enc does not open with the key in the keyring";
      return "";
    }
    return std::string(plain.begin(), plain.begin() + static_cast<long>(len));
  }
  // Index 1 of the result holds the error text, index 0 the bytes. The failure is recorded without
  // ending the test, since gtest's fatal assertions cannot be used in a function that returns a
  // value.
  static std::vector<unsigned char> base64_decode_or_fail(const std::string& s) {
    auto r = vault::base64_decode(s);
    if (r.index() == 1) {
      ADD_FAILURE() << std::get<1>(r);
      return {};
    }
    return std::get<0>(r);
  }
  // sodium_init() has to run first, because it detects the CPU features that the second call
  // reports. It returns 1 when already initialised, so only a negative result is a failure.
  static bool aes_gcm_available() { return sodium_init() >= 0 && crypto_aead_aes256gcm_is_available(); }

  // Declared before bus and so destroyed after it: the daemons stop before their directory is
  // removed.
  TempHome home;
  std::unique_ptr<KeyringBus> bus;
};

TEST_F(VaultKeyring, FirstSaveStoresTheKeyAndANewProcessReadsIt) {
  EXPECT_TRUE(bus->search().unlocked.empty());
  auto first = run({request(1, "vault_list"), add_request(2, "OPENAI_API_KEY", "sk-first-process-1")});
  EXPECT_EQ(first.ok(1), ojson::array());
  ASSERT_TRUE(first.err(2).empty()) << first.err(2);

  auto items = bus->search();
  ASSERT_EQ(items.unlocked.size(), 1u);
  const std::string key = bus->secret(items.unlocked[0]);
  // 32 bytes make 44 base64 characters: ten groups of three give 40, and the last two bytes give
  // four more with one padding sign.
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(base64_decode_or_fail(key).size(), 32u);

  auto second = run({request(1, "vault_list")});
  ASSERT_EQ(second.ok(1).size(), 1u) << second.err(1);
  EXPECT_EQ(second.ok(1)[0]["env"], "OPENAI_API_KEY");
  EXPECT_EQ(bus->search().unlocked.size(), 1u);
}

TEST_F(VaultKeyring, VaultFileInteroperatesWithAnIndependentAesGcm) {
  if (!aes_gcm_available()) GTEST_SKIP() << "no AES-GCM in libsodium on this CPU";
  // The spaces around the value are dropped on saving, as the check on the decrypted entry shows.
  auto first = run({add_request(1, "TOKEN_A", "  secret-value-A  ")});
  ASSERT_TRUE(first.err(1).empty()) << first.err(1);
  auto doc = json::parse(decrypt_independently());
  EXPECT_EQ(doc["entries"][0]["value"], "secret-value-A");
  EXPECT_TRUE(doc["pin"].is_null());

  // A file sealed elsewhere with the same key opens in the application.
  auto key = base64_decode_or_fail(bus->vault_key_text());
  const std::string plain = R"({"entries":[{"id":"e1","name":"Elsewhere","env":"FROM_ELSEWHERE","value":"written-by-libsodium","inject":true,"created_at":42}],"pin":null})";
  unsigned char nonce[12];
  randombytes_buf(nonce, sizeof nonce);
  std::vector<unsigned char> sealed(plain.size() + 16);
  unsigned long long len = 0;
  // No associated data is passed, matching the decryption above; if the application bound any to
  // the file, it would reject this one.
  crypto_aead_aes256gcm_encrypt(sealed.data(), &len, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nullptr, 0,
                                nullptr, nonce, key.data());
  write_file(bus->vault_file(), "{\"v\":1,\"nonce\":\"" + vault::base64_encode(nonce, 12) + "\",\"data\":\"" +
                                    vault::base64_encode(sealed.data(), len) + "\"}");
  auto second = run({request(1, "vault_list")});
  ASSERT_EQ(second.ok(1).size(), 1u) << second.err(1);
  // The list carries a preview in place of the value: an ellipsis and the last four characters,
  // here "dium" from "written-by-libsodium". ordered_json compares objects in key order, so the
  // order of the fields is checked too.
  EXPECT_EQ(second.ok(1)[0], (ojson{{"id", "e1"}, {"name", "Elsewhere"}, {"env", "FROM_ELSEWHERE"}, {"preview", "\u2026dium"},
                                     {"inject", true}, {"created_at", 42}}));
}

TEST_F(VaultKeyring, LockedKeyringLeavesTheVaultAndItsKeyUntouched) {
  auto first = run({add_request(1, "TOKEN_A", "secret-value-A")});
  ASSERT_TRUE(first.err(1).empty()) << first.err(1);
  const std::string file = vault_file();
  const auto items = bus->search();
  ASSERT_EQ(items.unlocked.size(), 1u);
  const std::string key = bus->secret(items.unlocked[0]);

  // As after a login that did not unlock the keyring; with no display the unlock prompt fails.
  bus->start_keyring(false);
  // A read, a save and a PIN change all need the key, and none of them may fall back to making a
  // new one.
  auto locked = run({request(1, "vault_list"), add_request(2, "TOKEN_B", "secret-value-B"),
                     request(3, "vault_set_pin", {{"pin", "123456"}})});
  for (int id : {1, 2, 3}) {
    EXPECT_EQ(locked.err(id).rfind("credential store error: ", 0), 0u) << locked.err(id);
    EXPECT_NE(locked.err(id).find("locked"), std::string::npos) << locked.err(id);
  }
  EXPECT_EQ(vault_file(), file);
  auto after = bus->search();
  EXPECT_TRUE(after.unlocked.empty());
  EXPECT_EQ(after.locked, items.unlocked);  // the one item, not a second one beside it

  bus->start_keyring(true);
  EXPECT_EQ(bus->vault_key_text(), key);
  auto reopened = run({request(1, "vault_list")});
  ASSERT_EQ(reopened.ok(1).size(), 1u) << reopened.err(1);
}

TEST_F(VaultKeyring, LockedEmptyKeyringGetsNoNewKey) {
  bus->start_keyring(false);  // the login keyring exists but is locked, and holds no key
  auto r = run({add_request(1, "TOKEN_A", "secret-value-A")});
  EXPECT_EQ(r.err(1).rfind("credential store error: ", 0), 0u) << r.err(1);
  EXPECT_FALSE(fs::exists(bus->vault_file()));
  // Unlocked again so that an item made during the failed save would show up in the search.
  bus->start_keyring(true);
  EXPECT_TRUE(bus->search().unlocked.empty());
}

TEST_F(VaultKeyring, MissingSessionBusIsAnErrorNotAnEmptyStore) {
  auto first = run({add_request(1, "TOKEN_A", "secret-value-A")});
  ASSERT_TRUE(first.err(1).empty()) << first.err(1);
  const std::string file = vault_file();
  auto env = bus->env();
  // Only the harness loses the address. base_env() has already removed XDG_RUNTIME_DIR, from which
  // a client could otherwise find the user's own bus, and the test's own connection can still
  // search the keyring afterwards.
  std::erase_if(env, [](const std::string& kv) { return kv.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0; });
  auto r = run_harness({request(1, "vault_list"), add_request(2, "TOKEN_B", "secret-value-B")}, env, home.root);
  for (int id : {1, 2}) EXPECT_EQ(r.err(id).rfind("credential store error: Couldn't access platform secure storage: ", 0), 0u) << r.err(id);
  EXPECT_EQ(vault_file(), file);
  EXPECT_EQ(bus->search().unlocked.size(), 1u);
}

TEST_F(VaultKeyring, BusThatNeverAnswersTimesOut) {
  // A socket that accepts connections and never says a word.
  const std::string path = (home.root / "silent-bus").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // The kernel completes connections into the backlog without an accept(), so the client connects
  // and then waits for an answer that does not come.
  ASSERT_EQ(::listen(fd, 8), 0);
  auto env = bus->env();
  std::erase_if(env, [](const std::string& kv) { return kv.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0; });
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + path);
  env.push_back("QUORVALE_TEST_KEYRING_TIMEOUT_MS=400");
  auto r = run_harness({add_request(1, "TOKEN_A", "secret-value-A"), request(2, "vault_reset")}, env, home.root);
  ::close(fd);
  // The 400 ms limit set above is reported as 1 second, not as 0.
  EXPECT_EQ(r.err(1), "credential store error: Couldn't access platform secure storage: the Secret Service did not answer within 1 second");
  // The reset removes the file even though the key cannot be reached, so its error has to tell the
  // two halves apart.
  EXPECT_EQ(r.err(2).rfind("vault file removed, but the vault key could not be deleted from the credential store: ", 0), 0u) << r.err(2);
  EXPECT_FALSE(fs::exists(bus->vault_file()));
}

TEST_F(VaultKeyring, StoppedServiceHoldsNoSessionBack) {
  auto first = run({add_request(1, "TOKEN_A", "secret-value-A")});
  ASSERT_TRUE(first.err(1).empty()) << first.err(1);
  const std::string file = vault_file();
  const std::string key = bus->vault_key_text();

  // Sixteen terminals start while the service hangs: the first one waits for it, the
  // others are told at once, and every one starts with the "[vault]" line and its event.
  bus->signal_keyring(SIGSTOP);
  std::vector<json> requests;
  for (int i = 1; i <= 16; ++i) requests.push_back(request(i, "create_pty", {{"shell", "/bin/sh"}, {"rows", 24}, {"cols", 80}}));
  auto r = run(requests);
  // Resumed before the key is read back below, since that D-Bus call would otherwise wait on the
  // stopped daemon.
  bus->signal_keyring(SIGCONT);

  std::set<std::string> ids;
  for (int i = 1; i <= 16; ++i) {
    ASSERT_TRUE(r.ok(i).is_string()) << r.err(i);
    ids.insert(r.ok(i).get<std::string>());
  }
  // Counts the messages that report the timeout itself. Exactly one is expected: with two or more,
  // the sessions would be queueing up behind the hung service one timeout after another.
  int waited = 0;
  std::set<std::string> reported;
  for (const auto& e : r.events) {
    if (e["event"] != "vault-error") continue;
    reported.insert(e["payload"]["sessionId"].get<std::string>());
    const std::string m = e["payload"]["message"];
    EXPECT_NE(m.find("Couldn't access platform secure storage"), std::string::npos) << m;
    waited += m.find("did not answer within") != std::string::npos;
  }
  EXPECT_EQ(reported, ids);
  EXPECT_EQ(waited, 1);
  std::size_t lines = 0;
  // ++at steps past the start of the last match; without it the search would find the same line
  // again and the loop would not end.
  for (std::size_t at = 0; (at = r.stderr_text.find("[vault] unreadable at session spawn", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 16u);
  EXPECT_EQ(vault_file(), file);
  EXPECT_EQ(bus->vault_key_text(), key);
}

TEST_F(VaultKeyring, StoredKeyThatIsNotUsableIsReportedAndKept) {
  std::vector<unsigned char> bytes31(31, 1);
  // 32 bytes encode to 44 characters at offsets 0 to 43, so the added newline, symbol 10, sits at
  // offset 44. 31 bytes also encode to 44 characters, with two padding signs, so only the decoded
  // length gives that case away.
  const std::pair<std::string, std::string> cases[] = {
      {vault::base64_encode(std::vector<unsigned char>(32, 1).data(), 32) + "\n", "Invalid symbol 10, offset 44."},
      {vault::base64_encode(bytes31.data(), 31), "stored vault key has the wrong length"},
  };
  for (const auto& [stored, error] : cases) {
    bus->create_item(stored);
    auto r = run({add_request(1, "TOKEN_A", "secret-value-A")});
    EXPECT_EQ(r.err(1), error);
    EXPECT_FALSE(fs::exists(bus->vault_file()));
    auto items = bus->search();
    ASSERT_EQ(items.unlocked.size(), 1u);
    EXPECT_EQ(bus->secret(items.unlocked[0]), stored);
    // Removes the unusable item through the application. create_item() does not replace, so the
    // next case would otherwise find two items.
    ASSERT_TRUE(run({request(1, "vault_reset")}).err(1).empty());
  }
}

TEST_F(VaultKeyring, ResetDeletesTheKeyAndTheNextSaveMakesANewOne) {
  ASSERT_TRUE(run({add_request(1, "TOKEN_A", "secret-value-A")}).err(1).empty());
  const std::string old_key = bus->vault_key_text();
  auto r = run({request(1, "vault_reset"), request(2, "vault_list"), request(3, "vault_security_status")});
  EXPECT_TRUE(r.ok(1).is_null()) << r.err(1);
  EXPECT_EQ(r.ok(2), ojson::array());
  EXPECT_EQ(r.ok(3), (ojson{{"pin_enabled", false}, {"unlocked", true}, {"lockout_remaining", 0}}));
  EXPECT_TRUE(bus->search().unlocked.empty());
  EXPECT_FALSE(fs::exists(bus->vault_file()));
  ASSERT_TRUE(run({add_request(1, "TOKEN_B", "secret-value-B")}).err(1).empty());
  EXPECT_NE(bus->vault_key_text(), old_key);
  EXPECT_EQ(bus->search().unlocked.size(), 1u);
}

TEST_F(VaultKeyring, LockoutSurvivesARestartAndTheHashVerifiesElsewhere) {
  std::vector<json> first = {add_request(1, "TOKEN_A", "secret-value-A"), request(2, "vault_set_pin", {{"pin", "246810"}})};
  // Ids 10 to 14 are the five wrong attempts. The fourth, id 13, still brings no lockout; the
  // fifth, id 14, starts one of 30 seconds.
  for (int i = 0; i < 5; ++i) first.push_back(request(10 + i, "vault_verify_pin", {{"pin", "000000"}}));
  auto r1 = run(first);
  ASSERT_TRUE(r1.err(2).empty()) << r1.err(2);
  EXPECT_EQ(r1.ok(13), (ojson{{"ok", false}, {"lockout_remaining", 0}}));
  EXPECT_EQ(r1.ok(14), (ojson{{"ok", false}, {"lockout_remaining", 30}}));

  auto r2 = run({request(1, "vault_security_status"), request(2, "vault_verify_pin", {{"pin", "246810"}}), request(3, "vault_list")});
  const ojson status = r2.ok(1);
  EXPECT_EQ(status["pin_enabled"], true);
  EXPECT_EQ(status["unlocked"], false);
  // The lockout keeps running across the restart, so only a range can be checked, and the second
  // process has to answer before the 30 seconds are over.
  EXPECT_GT(status["lockout_remaining"].get<int>(), 0);
  EXPECT_LE(status["lockout_remaining"].get<int>(), 30);
  EXPECT_EQ(r2.ok(2)["ok"], false);
  EXPECT_GT(r2.ok(2)["lockout_remaining"].get<int>(), 0);
  EXPECT_EQ(r2.err(3), "VAULT_LOCKED");

  // Placed after the lockout checks, so those run on a CPU without AES-GCM as well.
  if (!aes_gcm_available()) GTEST_SKIP() << "no AES-GCM in libsodium on this CPU";
  auto doc = json::parse(decrypt_independently());
  // Five, not six: the right PIN sent during the lockout was refused without being counted.
  EXPECT_EQ(doc["pin"]["failed"], 5);
  const std::string hash = doc["pin"]["hash"];
  // The stored string carries its own salt and cost settings, so only the PIN and its length, 6,
  // are needed to verify it.
  EXPECT_EQ(crypto_pwhash_str_verify(hash.c_str(), "246810", 6), 0);
}

}  // namespace
}  // namespace qv::vault_test
