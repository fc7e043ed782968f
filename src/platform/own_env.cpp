/*
 * Keeps a process-wide, mutex-guarded list of names the program itself put into its environment; a
 * name enters it only after setenv succeeds.
 */
#include "platform/own_env.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace qv::platform {

namespace {

std::mutex g_mu;
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // A variable that exists already, even with an empty value, is left alone and not listed.
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, value, 0) != 0) return;
  std::lock_guard lock(g_mu);
  own_names().emplace_back(name);
}

bool is_own_variable(std::string_view name) {
  std::lock_guard lock(g_mu);
  for (const auto& n : own_names())
    if (n == name) return true;
  return false;
}

}  // namespace qv::platform
