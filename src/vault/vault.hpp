#pragma once
// The secrets vault as the rest of the back end sees it.
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/paths.hpp"

namespace qv::vault {

struct VaultEntry {
  std::string id;
  std::string name;
  std::string env;    // trimmed, upper-case; may be empty
  std::string value;  // the secret
  bool inject = false;
  std::int64_t created_at = 0;
};

struct VaultData {
  std::vector<VaultEntry> entries;
};

// Held by every vault command, and by session creation around load_vault only.
std::mutex& vault_mutex();

// Reads vault.enc (an absent file is an empty vault) and replaces the redaction list with
// its values. The caller holds vault_mutex().
std::variant<VaultData, std::string> load_vault(const Paths& paths);

}  // namespace qv::vault
