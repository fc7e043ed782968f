#pragma once
#include "lib/dispatcher.hpp"

namespace qv {

// Registers the handlers of every feature that is built.
void register_all_commands(CommandRegistry& registry);

}  // namespace qv
