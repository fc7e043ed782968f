// The agents' earlier conversations: the scan of their session logs, and the conversation
// registry file that the front end keeps (the back end stores its text without reading it).
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "agents/conversation_scan.hpp"
#include "commands/register.hpp"
#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"
#include "lib/app_handle.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRegistryFile = "conversation-registry.json";

Answer scan(const Args& args, CallContext&) {
  const std::string& agent = args.text("agentId");
  if (agent != "claude" && agent != "codex" && agent != "grok") return Answer::value(ojson::array());
  // The home folder as the environment names it, like the agents' own tools find it.
  const char* home = std::getenv("HOME");
  if (!home || !*home || !fsx::is_valid_utf8(home)) return Answer::value(ojson::array());
  return Answer::value(agents::to_json(agents::scan_conversations(agent, args.text("workingDirectory"), home)));
}

Answer save_registry(const Args& args, CallContext& ctx) {
  const fs::path dir = ctx.app.paths().app_data;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Answer::error(fsx::os_error_text(ec.value()));
  fsx::UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dfd.valid()) return Answer::error(fsx::os_error_text(errno));
  // Replaced whole through a temporary file, so a crash never leaves a truncated registry.
  fsx::replace_file(dfd.get(), kRegistryFile, args.text("data"), 0600);
  return Answer::null();
}

Answer load_registry(const Args&, CallContext& ctx) {
  auto text = fsx::read_regular_file(AT_FDCWD, (ctx.app.paths().app_data / kRegistryFile).string());
  if (!text) return Answer::null();
  if (!fsx::is_valid_utf8(*text)) return Answer::error("stream did not contain valid UTF-8");
  return Answer::text(*text);
}

}  // namespace

void register_conversation_commands(CommandRegistry& registry) {
  registry.add("scan_agent_conversations", scan);
  registry.add("save_conversation_registry", save_registry);
  registry.add("load_conversation_registry", load_registry);
}

}  // namespace qv
