/*
 * Declares the functions that fill a CommandRegistry. Each takes the registry by reference and
 * returns nothing; the definitions add pairs of a command name and a handler, which gets the
 * call's Args and CallContext and gives back an Answer.
 */
#pragma once
// One registration function per feature's command file.
#include "lib/dispatcher.hpp"

namespace qv {

void register_system_commands(CommandRegistry& registry);
void register_explorer_commands(CommandRegistry& registry);
void register_file_commands(CommandRegistry& registry);
void register_session_buffer_commands(CommandRegistry& registry);
void register_pty_commands(CommandRegistry& registry);
void register_vault_commands(CommandRegistry& registry);
void register_forge_commands(CommandRegistry& registry);
void register_skill_commands(CommandRegistry& registry);
void register_browser_commands(CommandRegistry& registry);
void register_conversation_commands(CommandRegistry& registry);
void register_usage_commands(CommandRegistry& registry);
void register_studio_commands(CommandRegistry& registry);
void register_update_commands(CommandRegistry& registry);

}  // namespace qv
