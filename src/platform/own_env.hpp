#pragma once
// Variables this program puts into its own environment for the libraries it runs (the web
// engine reads its options from there). They are the program's, not the user's: the
// environment of terminal sessions is built without them.
#include <string_view>

namespace qv::platform {

// Sets name=value in the process's environment unless the user already set that name, and
// then notes the name as the program's own. Call before other threads exist (it changes
// the environment).
void set_own_variable(const char* name, const char* value);

// Whether the program set this variable for itself (a value the user had is not ours).
bool is_own_variable(std::string_view name);

}  // namespace qv::platform
