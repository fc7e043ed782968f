#pragma once
// The access list of the framework's own commands ("plugin:<group>|<command>").
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct Grant {
  bool local = true;                         // pages of the embedded asset set only
  std::vector<std::string> windows;          // label patterns
  std::vector<std::string> webviews;         // label patterns (none)
};

// Every granted key, in key order.
const std::vector<std::string>& acl_keys();

// The grants of a key; empty when the key is not in the list.
std::vector<Grant> acl_grants(std::string_view key);

// Glob match where "*" stands for any run of characters, also none.
bool label_matches(std::string_view pattern, std::string_view label);

// True when `key` may run for this window and web view from a page whose origin is
// local (`from_app_origin`).
bool acl_allows(std::string_view key, std::string_view window_label, std::string_view webview_label,
                bool from_app_origin);

inline std::string acl_refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace qv
