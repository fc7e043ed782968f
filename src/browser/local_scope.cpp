#include "browser/local_scope.hpp"

namespace qv {

bool in_local_scope(const LocalScope& scope, std::string_view real) {
  if (scope.root.empty()) return false;
  // "/" as the root holds every path; any other root holds the paths below "<root>/".
  if (scope.root == "/") return real.size() > 1 && real[0] == '/';
  return real.size() > scope.root.size() + 1 && real.substr(0, scope.root.size()) == scope.root &&
         real[scope.root.size()] == '/';
}

}  // namespace qv
