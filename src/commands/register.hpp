#pragma once
// One registration function per feature's command file.
#include "lib/dispatcher.hpp"

namespace qv {

void register_system_commands(CommandRegistry& registry);

}  // namespace qv
