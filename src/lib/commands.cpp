/*
 * Fills the registry by calling each feature's registration function in turn; the registry keeps
 * one handler per name, so if two features register the same name, the later call in this list
 * wins.
 */
#include "lib/commands.hpp"

#include "commands/register.hpp"

namespace qv {

void register_all_commands(CommandRegistry& registry) {
  register_system_commands(registry);
  register_explorer_commands(registry);
  register_file_commands(registry);
  register_session_buffer_commands(registry);
  register_pty_commands(registry);
  register_vault_commands(registry);
  register_forge_commands(registry);
  register_skill_commands(registry);
  register_browser_commands(registry);
  register_conversation_commands(registry);
  register_usage_commands(registry);
  register_studio_commands(registry);
  register_update_commands(registry);
}

}  // namespace qv
