#pragma once
// The unlock state of a PIN-protected vault and its auto-lock after 300 idle seconds.
//
// The lock covers the management of entries only: sessions inject and mask whether the
// vault is locked or not. The state is never stored, so a vault with a PIN starts locked.
#include <cstdint>
#include <functional>
#include <string>

namespace qv::vault {

inline constexpr std::uint64_t kAutoLockSeconds = 300;
inline constexpr const char* kVaultLocked = "VAULT_LOCKED";

// Wall-clock seconds since 1970; 0 for a clock set before 1970.
std::uint64_t unix_now_secs();

bool vault_unlocked();
void set_vault_unlocked(bool unlocked);

// Marks vault activity now.
void touch_vault_activity();

// Seconds since the last activity; 0 when the clock stands before it.
std::uint64_t vault_idle_secs();

// The gate of the entry commands: passes a vault without PIN; with a PIN, passes (and
// restarts the idle window) only while unlocked and active. "" or "VAULT_LOCKED".
std::string check_auto_lock(bool has_pin);

#ifdef QUORVALE_TEST_BUILD
namespace testing {
// Replaces the wall clock (seconds since 1970, may be negative); null restores it.
void set_clock(std::function<std::int64_t()> clock);
// Back to the state of a fresh process: locked, no activity.
void reset_guard();
}  // namespace testing
#endif

}  // namespace qv::vault
