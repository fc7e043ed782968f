#pragma once
// Masking of vault secrets in terminal output.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The process-wide list of secret values masked in every session's output. Replaced whole
// by the vault after every load, save and reset; values are zeroed when the last reference
// to a replaced list is dropped.
using SecretList = std::shared_ptr<const std::vector<std::string>>;
void set_redaction_list(std::vector<std::string> values);
SecretList redaction_list();  // never null; empty before the first set

// Per-session state of the masking.
struct RedactionState {
  std::string history;  // ASCII bytes already passed on
  std::string pending;  // bytes held back: they may start a secret
};

// Masks one piece of output; returns what may be passed on now (possibly empty).
std::string redact_chunk(RedactionState& state, std::string_view text);

// End of the session: takes the held-back bytes out of the state.
std::string redact_finish(RedactionState& state);

}  // namespace qv
