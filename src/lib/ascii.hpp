#pragma once
// Case-insensitive comparison of ASCII names (HTTP headers, environment names); other bytes
// compare as they are, whatever the locale.
#include <cstddef>
#include <string_view>

namespace qv {

inline bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace qv
