#include "plugins/shell_scope.hpp"

#include <glib.h>

namespace qv {

bool shell_open_allowed(const std::string& pattern, const std::string& target) {
  if (!g_utf8_validate(target.data(), static_cast<gssize>(target.size()), nullptr)) return false;
  // (*UCP): \w covers Unicode letters and digits, as in the scope's own notation.
  std::string p = "(*UCP)" + pattern;
  GError* error = nullptr;
  GRegex* re = g_regex_new(p.c_str(), static_cast<GRegexCompileFlags>(0), static_cast<GRegexMatchFlags>(0), &error);
  if (!re) {
    if (error) g_error_free(error);
    return false;
  }
  bool ok = g_regex_match_full(re, target.data(), static_cast<gssize>(target.size()), 0,
                               static_cast<GRegexMatchFlags>(0), nullptr, nullptr);
  g_regex_unref(re);
  return ok;
}

}  // namespace qv
