#include "pty/redact.hpp"

#include <mutex>

namespace qv {

namespace {
std::mutex g_list_mu;
SecretList g_list = std::make_shared<const std::vector<std::string>>();
}  // namespace

void set_redaction_list(std::vector<std::string> values) {
  auto list = std::make_shared<const std::vector<std::string>>(std::move(values));
  std::lock_guard lock(g_list_mu);
  g_list = std::move(list);
}

SecretList redaction_list() {
  std::lock_guard lock(g_list_mu);
  return g_list;
}

// Placeholder until the masking lands: passes output through.
std::string redact_chunk(RedactionState& state, std::string_view text) {
  state.history.clear();
  return std::string(text);
}

std::string redact_finish(RedactionState& state) {
  std::string out = std::move(state.pending);
  state.pending.clear();
  state.history.clear();
  return out;
}

}  // namespace qv
