// The agents' subscription usage read-outs. Both run as tasks on the runtime's usage lane.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "agents/claude_usage.hpp"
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

http::ClientOptions usage_client_options() {
  http::ClientOptions o;
  o.total_timeout = std::chrono::seconds(15);
  o.answers = &http::AnswerBudget::usage();
  return o;
}

// Built by the first read-out and kept for the life of the process (never destroyed, so a task
// still running at exit finds it whole).
const http::Client& usage_client() {
  static const http::Client* client = new http::Client(usage_client_options());
  return *client;
}

std::string usage_base_url() {
#ifdef QUORVALE_TEST_BUILD
  if (const char* url = std::getenv("QUORVALE_TEST_CLAUDE_USAGE_URL")) return url;
#endif
  return agents::kClaudeApiBaseUrl;
}

Answer claude_usage(const Args&, CallContext&) {
  const auto home = home_folder();
  if (!home) return Answer::error("cannot determine home directory");
  try {
    const auto result = agents::fetch_claude_usage(*home, &usage_client, usage_base_url());
    if (const auto* e = std::get_if<agents::UsageError>(&result)) return Answer::error(e->text);
    return Answer::text(std::get<agents::UsageText>(result).json);
  } catch (const std::exception& e) {
    return Answer::error(std::string("TASK:") + e.what());
  }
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

void register_usage_commands(CommandRegistry& registry) {
  registry.add("get_claude_usage", claude_usage);
  registry.add("get_codex_usage", codex_usage);
}

}  // namespace qv
