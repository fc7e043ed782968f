// vault.enc on a real file system, with the key in an in-memory credential store: format,
// fresh nonces, damage, key trouble, and the redaction list around loads and saves.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "pty/redact.hpp"
#include "vault/codec.hpp"
#include <sodium.h>

#include "vault_support.hpp"

namespace qv::vault_test {
namespace {

using namespace qv::vault;

// The tests call save_vault and load_vault directly. A save turns the data into JSON, seals it
// with AES-256-GCM under a key from the credential store, wraps nonce and ciphertext in a base64
// envelope and puts the file in place by a rename; a load goes the other way. The tests spoil one
// stage at a time and check which error comes back and that file, key and redaction list are
// otherwise as expected. The store counts its reads and creates, which shows whether the key was
// asked for or made. Calling restart() before a load forces the key to come from the store again.
class VaultFile : public VaultFixture {
 protected:
  // The fields are fixed, so two samples give the same plaintext, and a difference between two
  // saved files comes from the sealing alone.
  VaultData sample() {
    VaultData d;
    d.entries.push_back(VaultEntry{"id-1", "OpenAI", "OPENAI_API_KEY", "sk-test-0123456789", true, 1700000000});
    return d;
  }
  // An empty text stands for a successful load.
  std::string load_error() {
    auto r = load_vault(home.paths());
    return r.index() == 1 ? std::get<1>(r) : "";
  }
  // Rewrites vault.enc with one field of its envelope replaced.
  void set_envelope_field(const char* key, const std::string& value) {
    // ordered_json keeps the fields in their place, so the replaced value is the one thing that
    // changes in the file.
    auto j = nlohmann::ordered_json::parse(read_file(home.vault_file()));
    j[key] = value;
    write_file(home.vault_file(), j.dump());
  }
  // Directory order is not specified, so comparing the result directly works only while one name
  // is expected.
  std::vector<std::string> dir_listing() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(home.paths().app_data)) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(VaultFile, AbsentFileIsTheEmptyVaultAndLeavesTheStoreAlone) {
  // A leftover value makes it visible that loading an absent vault empties the list.
  set_redaction_list({"previous-secret"});
  auto r = load_vault(home.paths());
  ASSERT_EQ(r.index(), 0u);
  EXPECT_TRUE(std::get<0>(r).entries.empty());
  EXPECT_FALSE(std::get<0>(r).pin);
  EXPECT_TRUE(fs::is_directory(home.paths().app_data));
  EXPECT_FALSE(fs::exists(home.vault_file()));
  // With no file there is nothing to decrypt, so no key is fetched and the user's keyring is not
  // asked for one.
  EXPECT_EQ(store->reads, 0);
  EXPECT_TRUE(redaction_list()->empty());
}

TEST_F(VaultFile, SealedEnvelopeFreshNonceAndPrivateFile) {
  ASSERT_EQ(save_vault(home.paths(), sample()), "");
  const std::string first = read_file(home.vault_file());
  ASSERT_EQ(save_vault(home.paths(), sample()), "");
  const std::string second = read_file(home.vault_file());
  EXPECT_NE(first, second);  // a new nonce every save

  for (const std::string& text : {first, second}) {
    auto env = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(text, env.dump());  // compact, no final newline
    std::vector<std::string> keys;
    for (auto& [k, v] : env.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "nonce", "data"}));
    EXPECT_EQ(env["v"], 1);
    // 12 bytes make exactly 16 base64 characters, without padding.
    EXPECT_EQ(env["nonce"].get<std::string>().size(), 16u);
    auto data = base64_decode(env["data"].get<std::string>());
    ASSERT_EQ(data.index(), 0u);
    // GCM ciphertext is as long as the plaintext, and the 16-byte tag follows it.
    EXPECT_EQ(std::get<0>(data).size(), write_vault_data(sample()).size() + 16);
  }
  struct stat st {};
  ASSERT_EQ(::stat(home.vault_file().c_str(), &st), 0);
  // Read and write for the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_listing(), std::vector<std::string>{"vault.enc"});  // no temporary file left

  restart();
  auto r = load_vault(home.paths());
  ASSERT_EQ(r.index(), 0u);
  EXPECT_EQ(write_vault_data(std::get<0>(r)), write_vault_data(sample()));
  // Two saves and a load after a restart share one key; it is made once and then found again.
  EXPECT_EQ(store->creates, 1);
  const std::string key = store->vault_key_text();
  // 32 bytes take eleven base64 groups of four characters, padding included.
  EXPECT_EQ(key.size(), 44u);
  auto raw = base64_decode(key);
  ASSERT_EQ(raw.index(), 0u);
  EXPECT_EQ(std::get<0>(raw).size(), 32u);
}

TEST_F(VaultFile, DamageIsRefusedWithoutHarm) {
  ASSERT_EQ(save_vault(home.paths(), sample()), "");
  const std::string good = read_file(home.vault_file());
  const auto env = nlohmann::ordered_json::parse(good);
  const std::string data = env["data"], nonce = env["nonce"];
  // Exchanges one base64 character for another valid one, so the text still decodes and the damage
  // is found by the tag check, not by the decoder.
  auto flip = [](std::string s, std::size_t i) {
    s[i] = s[i] == 'A' ? 'B' : 'A';
    return s;
  };
  const std::string decryption = "vault decryption failed (key mismatch or corrupt file)";
  // Changes that still decode reach the decryption and share its one message. Bad base64 and a
  // nonce of the wrong length are refused earlier with messages of their own: the newline, byte
  // 10, is reported at offset 8, where it was put in. What cutting off the last character gives
  // depends on whether the text ended in padding.
  struct Case {
    const char* key;
    std::string value;
    std::string error;
  } cases[] = {
      {"data", flip(data, 10), decryption},
      {"data", flip(data, data.size() - 5), decryption},  // inside the tag
      {"nonce", flip(nonce, 3), decryption},
      {"data", "AAAA", decryption},  // shorter than a tag
      {"data", data.substr(0, 8) + "\n" + data.substr(8), "Invalid symbol 10, offset 8."},
      {"data", data.substr(0, data.size() - 1), data.back() == '=' ? "Invalid padding" : "Invalid input length: " + std::to_string(data.size() - 1)},
      {"nonce", "AAAAAAAAAAAAAAAAAA==", "vault file is damaged: its nonce is not 12 bytes long"},
  };
  set_redaction_list({"kept-as-it-was"});
  for (const auto& c : cases) {
    // Each round starts from the intact file, so the damage does not add up.
    write_file(home.vault_file(), good);
    set_envelope_field(c.key, c.value);
    restart();
    // Taken after the restart, when no key is cached, so a load that asked for the key would raise
    // the count.
    const int reads = store->reads;
    EXPECT_EQ(load_error(), c.error) << c.key << "=" << c.value;
    if (c.error.rfind("vault decryption", 0) != 0) {
      EXPECT_EQ(store->reads, reads) << "the key is not needed to refuse " << c.value;
    }
    EXPECT_EQ(*redaction_list(), std::vector<std::string>{"kept-as-it-was"});
  }
  write_file(home.vault_file(), R"({"nonce":"a","data":"b"})");
  // Column 24 is the closing brace, where the parser knows that the field is missing.
  EXPECT_EQ(load_error(), "missing field `v` at line 1 column 24");
}

TEST_F(VaultFile, ExistingFileWithoutKeyGetsANewKeyAndStaysUnreadable) {
  ASSERT_EQ(save_vault(home.paths(), sample()), "");
  const std::string file = read_file(home.vault_file());
  store->items.clear();  // the credential was deleted from outside
  restart();
  EXPECT_EQ(load_error(), "vault decryption failed (key mismatch or corrupt file)");
  // The save made the first key and this load the second. After the next restart the second one is
  // found in the store, so the count stays at 2.
  EXPECT_EQ(store->creates, 2);
  restart();
  EXPECT_EQ(load_error(), "vault decryption failed (key mismatch or corrupt file)");
  EXPECT_EQ(store->creates, 2);
  // The file is left as it was, so putting the old key back would make it readable again.
  EXPECT_EQ(read_file(home.vault_file()), file);
}

TEST_F(VaultFile, CredentialStoreTroubleNeverReplacesTheKey) {
  ASSERT_EQ(save_vault(home.paths(), sample()), "");
  const std::string file = read_file(home.vault_file());
  const std::string key = store->vault_key_text();
  // Drops the cached key; otherwise the failure set next might not be met at all.
  restart();
  store->read_failure = "Platform secure storage failure: the keyring is locked";
  // The second round shows that a failed read is not remembered as "there is no key", which would
  // lead to a new one.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(load_error(), "credential store error: Platform secure storage failure: the keyring is locked");
    EXPECT_EQ(save_vault(home.paths(), sample()), "credential store error: Platform secure storage failure: the keyring is locked");
  }
  EXPECT_EQ(store->creates, 1);
  EXPECT_EQ(store->vault_key_text(), key);
  EXPECT_EQ(read_file(home.vault_file()), file);
  store->read_failure.reset();
  EXPECT_EQ(load_error(), "");  // the keyring unlocked again: nothing was lost
}

TEST_F(VaultFile, StoredKeyMustBeStrictBase64Of32Bytes) {
  // The filler byte has no meaning; these cases are about length and encoding.
  auto b64 = [](std::size_t n) {
    std::vector<unsigned char> bytes(n, 7);
    return base64_encode(bytes.data(), bytes.size());
  };
  const std::pair<std::string, std::string> cases[] = {
      {b64(32) + "\n", "Invalid symbol 10, offset 44."},
      {b64(31), "stored vault key has the wrong length"},
      {b64(33), "stored vault key has the wrong length"},
  };
  for (const auto& [stored, error] : cases) {
    store->items["Quorvale Vault/dek"] = stored;
    restart();
    // Offset 44 is the newline right after the 44 characters of a 32-byte key: the stored text is
    // not trimmed.
    EXPECT_EQ(save_vault(home.paths(), sample()), error);
    EXPECT_FALSE(fs::exists(home.vault_file()));
    // A key that is present but unusable is an error and is not replaced, since a file sealed with
    // it could no longer be opened.
    EXPECT_EQ(store->creates, 0);
  }
}

TEST_F(VaultFile, FailedKeyWriteStoresNothing) {
  store->create_failure = "Platform secure storage failure: Cannot create an item in a locked collection";
  EXPECT_EQ(save_vault(home.paths(), sample()),
            "could not store vault key: Platform secure storage failure: Cannot create an item in a locked collection");
  EXPECT_FALSE(fs::exists(home.vault_file()));
  store->create_failure.reset();
  ASSERT_EQ(save_vault(home.paths(), sample()), "");  // the failed key was not cached
  // The count includes the attempt that failed.
  EXPECT_EQ(store->creates, 2);
}

TEST_F(VaultFile, RedactionFollowsSavesEvenWhenTheyFail) {
  // A directory where vault.enc should be: the rename fails.
  fs::create_directories(home.vault_file() / "occupied");
  VaultData d = sample();
  d.entries.push_back(VaultEntry{"id-2", "b", "B", "short", true, 0});
  EXPECT_EQ(save_vault(home.paths(), d), "Is a directory (os error 21)");
  // The list is updated although the file could not be written, so the new secret is already
  // hidden from output. The five characters of "short" are left out of it.
  EXPECT_EQ(*redaction_list(), std::vector<std::string>{"sk-test-0123456789"});
  std::vector<std::string> names = dir_listing();
  EXPECT_EQ(names, std::vector<std::string>{"vault.enc"});  // the temporary file was removed
  EXPECT_EQ(load_error(), "Is a directory (os error 21)");
  // A load that fails keeps the list as the save left it.
  EXPECT_EQ(*redaction_list(), std::vector<std::string>{"sk-test-0123456789"});
}

TEST_F(VaultFile, IndependentAesGcmReadsAndWritesTheSameFile) {
  // libsodium offers AES-256-GCM only on processors with hardware support for it.
  if (sodium_init() < 0 || !crypto_aead_aes256gcm_is_available()) GTEST_SKIP() << "no AES-GCM in libsodium on this CPU";
  ASSERT_EQ(save_vault(home.paths(), sample()), "");
  auto key = std::get<0>(base64_decode(store->vault_key_text()));
  auto env = nlohmann::json::parse(read_file(home.vault_file()));
  auto nonce = std::get<0>(base64_decode(env["nonce"].get<std::string>()));
  auto sealed = std::get<0>(base64_decode(env["data"].get<std::string>()));
  std::vector<unsigned char> plain(sealed.size());
  unsigned long long plain_len = 0;
  // libsodium expects the tag right behind the ciphertext, the layout used in the file. The null
  // pointer with length 0 means no additional data, so both sides must leave it out.
  ASSERT_EQ(crypto_aead_aes256gcm_decrypt(plain.data(), &plain_len, nullptr, sealed.data(), sealed.size(), nullptr, 0,
                                          nonce.data(), key.data()),
            0);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<long>(plain_len)), write_vault_data(sample()));

  // The other way: a file sealed by libsodium opens here.
  const std::string doc = R"({"pin":null,"entries":[{"id":"x","name":"n","env":"E","value":"from-elsewhere","inject":false,"created_at":3}]})";
  unsigned char n2[12];
  randombytes_buf(n2, sizeof n2);
  // Room for the tag behind the ciphertext.
  std::vector<unsigned char> out(doc.size() + 16);
  unsigned long long out_len = 0;
  crypto_aead_aes256gcm_encrypt(out.data(), &out_len, reinterpret_cast<const unsigned char*>(doc.data()), doc.size(), nullptr,
                                0, nullptr, n2, key.data());
  write_file(home.vault_file(), "{\"v\":1,\"nonce\":\"" + base64_encode(n2, 12) + "\",\"data\":\"" + base64_encode(out.data(), out_len) + "\"}");
  restart();
  auto r = load_vault(home.paths());
  // The text after << is evaluated only if the check fails; on success std::get<1> would throw.
  ASSERT_EQ(r.index(), 0u) << std::get<1>(r);
  EXPECT_EQ(std::get<0>(r).entries.at(0).value, "from-elsewhere");
}

}  // namespace
}  // namespace qv::vault_test
