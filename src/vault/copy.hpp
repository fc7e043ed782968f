#pragma once
// Copying a secret to the clipboard, and clearing it again a little later.
#include <chrono>
#include <string>

#include "lib/app_handle.hpp"

namespace qv::vault {

inline constexpr int kClipboardClearSeconds = 30;

// Body of the clearing thread: after the delay, empties the clipboard if it still holds
// exactly `value`, so that anything copied in between is left alone. Wipes `value`.
void clipboard_auto_clear(AppHandle& app, std::string& value);

// Starts the detached clearing thread with its own copy of `value`. "" or the error text.
std::string start_clipboard_clear(AppHandle& app, const std::string& value);

#ifdef QUORVALE_TEST_BUILD
namespace testing {
// Shortens the delay (also settable through QUORVALE_TEST_VAULT_CLEAR_MS).
void set_clipboard_clear_delay(std::chrono::milliseconds delay);
}
#endif

}  // namespace qv::vault
