/*
 * Holds the process-wide unlocked flag and the time of last activity, and decides from both
 * whether the vault has been idle too long. A passing check counts as activity and restarts the
 * idle period; a failing one clears the flag, so later checks fail until it is set again.
 */
#include "vault/guard.hpp"

#include <atomic>
#include <chrono>
#include <mutex>

namespace qv::vault {

namespace {

// Plain loads and stores: every write but vault_lock's happens under the vault mutex, and
// vault_lock only ever clears the flag.
std::atomic<bool> g_unlocked{false};
// Setting the unlocked flag does not update this. Touch activity when unlocking, or the next check
// measures idleness from an old time, or from 0 at start.
std::atomic<std::uint64_t> g_last_activity{0};

#ifdef QUORVALE_TEST_BUILD
std::mutex g_clock_mu;
std::function<std::int64_t()> g_clock;
#endif

}  // namespace

std::uint64_t unix_now_secs() {
  std::int64_t secs = 0;
#ifdef QUORVALE_TEST_BUILD
  {
    std::lock_guard lock(g_clock_mu);
    if (g_clock) secs = g_clock();
    else secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
#else
  secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
#endif
  // A time before the epoch becomes 0 instead of wrapping to a huge unsigned number.
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

bool vault_unlocked() { return g_unlocked.load(std::memory_order_relaxed); }
void set_vault_unlocked(bool unlocked) { g_unlocked.store(unlocked, std::memory_order_relaxed); }

void touch_vault_activity() { g_last_activity.store(unix_now_secs(), std::memory_order_relaxed); }

std::uint64_t vault_idle_secs() {
  const std::uint64_t now = unix_now_secs();
  const std::uint64_t last = g_last_activity.load(std::memory_order_relaxed);
  // If the clock was set back, idle time counts as 0.
  return now > last ? now - last : 0;
}

std::string check_auto_lock(bool has_pin) {
  if (!has_pin) return "";
  if (!vault_unlocked()) return kVaultLocked;
  // Idling for exactly kAutoLockSeconds still passes; one second more locks.
  if (vault_idle_secs() <= kAutoLockSeconds) {
    touch_vault_activity();
    return "";
  }
  set_vault_unlocked(false);
  return kVaultLocked;
}

#ifdef QUORVALE_TEST_BUILD
namespace testing {
void set_clock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(g_clock_mu);
  g_clock = std::move(clock);
}
void reset_guard() {
  g_unlocked.store(false);
  g_last_activity.store(0);
}
}  // namespace testing
#endif

}  // namespace qv::vault
