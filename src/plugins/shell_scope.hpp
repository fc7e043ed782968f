#pragma once
// The shell plugin's open scope.
#include <string>

namespace qv {

// True when `target` matches the scope's pattern (a regular expression whose \w takes
// Unicode letters and digits).
bool shell_open_allowed(const std::string& pattern, const std::string& target);

inline std::string shell_open_refusal(const std::string& target) {
  return "path not allowed on the configured shell scope: " + target;
}

}  // namespace qv
