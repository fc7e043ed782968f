/*
 * Empties the clipboard some time after a secret was copied there, unless its text has changed
 * meanwhile. A clear runs on a detached thread that sleeps, compares, clears and then wipes its
 * copies. The delay is chosen before the thread starts, so a later override leaves waiting clears
 * as they were.
 */
#include "vault/copy.hpp"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "vault/vault.hpp"

namespace qv::vault {

namespace {

#ifdef QUORVALE_TEST_BUILD
// The environment is read once, on first use. A negative number means no override, while text that
// is not a number gives 0, hence no wait.
std::atomic<long long>& delay_override_ms() {
  static std::atomic<long long> ms{[] {
    const char* v = std::getenv("QUORVALE_TEST_VAULT_CLEAR_MS");
    return v ? std::atoll(v) : -1LL;
  }()};
  return ms;
}
#endif

std::chrono::milliseconds clear_delay() {
#ifdef QUORVALE_TEST_BUILD
  if (long long ms = delay_override_ms().load(); ms >= 0) return std::chrono::milliseconds(ms);
#endif
  return std::chrono::seconds(kClipboardClearSeconds);
}

}  // namespace

#ifdef QUORVALE_TEST_BUILD
void testing::set_clipboard_clear_delay(std::chrono::milliseconds delay) { delay_override_ms().store(delay.count()); }
#endif

namespace {

void clear_after(AppHandle& app, std::string& value, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  auto current = app.host().clipboard_read_text();
  if (auto* text = std::get_if<std::optional<std::string>>(&current); text && *text && **text == value) {
    (void)app.host().clipboard_write_text("");
  }
  if (auto* text = std::get_if<std::optional<std::string>>(&current); text && *text) wipe(**text);
  wipe(value);
}

}  // namespace

void clipboard_auto_clear(AppHandle& app, std::string& value) { clear_after(app, value, clear_delay()); }

std::string start_clipboard_clear(AppHandle& app, const std::string& value) {
  try {
    // `app` is captured by reference, so it must outlive the delay. `mutable` lets the thread wipe
    // its copy.
    std::thread([&app, copy = value, delay = clear_delay()]() mutable { clear_after(app, copy, delay); }).detach();
  } catch (const std::system_error& e) {
    return std::string("could not start clearing the clipboard: ") + e.what();
  }
  return "";
}

}  // namespace qv::vault
