// The agents' subscription usage read-outs. Both run as tasks on the runtime's pool.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "agents/codex_usage.hpp"
#include "commands/register.hpp"

namespace qv {
namespace {

// The user's home folder as the environment names it.
std::optional<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home);
}

Answer codex_usage(const Args&, CallContext&) {
  const auto home = home_folder();
  if (!home) return Answer::error("cannot determine home directory");
  try {
    const auto result = agents::scan_codex_rollout(*home);
    if (const auto* e = std::get_if<agents::UsageError>(&result)) return Answer::error(e->text);
    return Answer::text(std::get<agents::UsageText>(result).json);
  } catch (const std::exception& e) {
    return Answer::error(std::string("TASK:") + e.what());
  }
}

}  // namespace

void register_usage_commands(CommandRegistry& registry) { registry.add("get_codex_usage", codex_usage); }

}  // namespace qv
