// Updater plugin: its four commands are granted, but update checks and installs go through
// the application's own commands, so each answers that it is not supported here.
#include "framework/framework_commands.hpp"

namespace qv {

void register_updater_plugin(FrameworkCommands&) {}

}  // namespace qv
