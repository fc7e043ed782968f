#pragma once
// The optional six-digit PIN: its Argon2id hash and the verification with its lockout.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "vault/vault.hpp"

namespace qv::vault {

// "" when `pin` is exactly six ASCII digits, else "VAULT_PIN_FORMAT".
std::string check_pin_format(const std::string& pin);

// A PHC string of a fresh Argon2id hash (v=19, m=19456, t=2, p=1, 16-byte salt, 32-byte
// output), or the error text; `ok` tells which.
struct HashResult {
  bool ok = false;
  std::string text;
};
HashResult hash_pin(const std::string& pin);

// "" when `phc` has the shape of a PHC string, else what is wrong with it.
std::string parse_phc(std::string_view phc);

// Lockout after the miss that brought the count to `failed`: none for the first four, then
// 30 s doubling up to 300 s.
std::uint64_t lockout_seconds(std::uint32_t failed);

struct PinAttempt {
  bool ok = false;
  std::uint64_t lockout_remaining = 0;
};

// Checks `pin` (of valid format) against the vault's PIN and records the verdict in the
// loaded vault: a correct PIN clears the misses and unlocks; a miss counts and may start a
// lockout; during a lockout the PIN is not examined. The caller saves.
std::variant<PinAttempt, std::string> verify_pin(VaultData& data, const std::string& pin);

}  // namespace qv::vault
