#include "vault/vault.hpp"

namespace qv::vault {

std::mutex& vault_mutex() {
  static std::mutex mu;
  return mu;
}

// Placeholder until the vault lands: an empty vault.
std::variant<VaultData, std::string> load_vault(const Paths&) { return VaultData{}; }

}  // namespace qv::vault
