// Version and foreground queries.
#include "commands/register.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_info.hpp"

namespace qv {

void register_system_commands(CommandRegistry& registry) {
  registry.add("get_app_version", [](const Args&, CallContext&) { return Answer::text(kVersion); });
}

}  // namespace qv
