#pragma once
// The secrets vault: the sealed file vault.enc, its key in the user's credential store, and
// the redaction list that follows every load and save.
//
// Access is all or nothing: load_vault decrypts the whole file, a caller works on that copy
// and save_vault seals and writes the whole document again. Callers hold vault_mutex() from
// before the load until after the save and the drop.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/keyring.hpp"
#include "platform/paths.hpp"

namespace qv::vault {

// Overwrites the whole storage of a text with zeros and empties it.
void wipe(std::string& s) noexcept;

struct VaultEntry {
  std::string id;     // version-4 UUID, lower-case
  std::string name;   // the user's label
  std::string env;    // trimmed, upper-case; may be empty in files written elsewhere
  std::string value;  // the secret
  bool inject = false;
  std::uint64_t created_at = 0;  // seconds since 1970

  // The value is wiped whenever an entry goes away, copies and moved-from entries included.
  ~VaultEntry() { wipe(value); }
};

struct PinConfig {
  std::string hash;  // Argon2id PHC string
  std::uint32_t failed = 0;
  std::uint64_t locked_until = 0;  // seconds since 1970; 0: none
};

struct VaultData {
  std::vector<VaultEntry> entries;  // in the order added
  std::optional<PinConfig> pin;
};

// Wipes one entry's value.
void zeroize_vault_entry(VaultEntry& entry) noexcept;
// Discards a vault: every value is wiped before its memory goes back.
void drop_vault_data(VaultData&& data) noexcept;

// Held by every vault command, and by session creation around load_vault only.
std::mutex& vault_mutex();

// <app data>/vault.enc; creates the folder with any missing parents.
std::variant<std::filesystem::path, std::string> vault_file_path(const Paths& paths);

// Reads vault.enc (an absent file is the empty vault) and replaces the redaction list with
// its values. A failure leaves the list as it was. The caller holds vault_mutex().
std::variant<VaultData, std::string> load_vault(const Paths& paths);

// Replaces the redaction list with `data`'s values first, then seals `data` with a fresh
// nonce and replaces vault.enc through a temporary file. "" on success, else the error text.
// The caller holds vault_mutex().
std::string save_vault(const Paths& paths, const VaultData& data);

// Installs the values to mask in terminal output: every value of at least 8 bytes, all of
// them ASCII, in entry order, duplicates kept.
void set_redaction_secrets(const std::vector<VaultEntry>& entries);

// ---- the vault key ----------------------------------------------------------------------

using VaultKey = std::array<unsigned char, 32>;

// The credential that holds the key: service "Quorvale Vault", user "dek".
keyring::Credential vault_key_credential();

// The credential store the vault uses: the Secret Service, unless a test put another one.
keyring::CredentialStore& credential_store();

// The key, from the process cache, else from the credential store; a new random key is made
// and stored only when the store answers, with every keyring open, that it has none.
std::variant<VaultKey, std::string> load_or_create_vault_key();

// Empties the process's key cache, wiping the key.
void forget_cached_vault_key();

// Removes vault.enc and the key credential, then empties the redaction list and the key
// cache. "" on success, else the error text. The caller holds vault_mutex().
std::string reset_vault(const Paths& paths);

#ifdef QUORVALE_TEST_BUILD
namespace testing {
void set_credential_store(std::shared_ptr<keyring::CredentialStore> store);  // null: the real one
}
#endif

}  // namespace qv::vault
