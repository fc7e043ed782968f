#pragma once
// Names and previews of vault entries.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/vault.hpp"

namespace qv::vault {

// Without every character of the Unicode White_Space property at both ends.
std::string_view trim_view(std::string_view s);
inline std::string trim_unicode(std::string_view s) { return std::string(trim_view(s)); }

// Trimmed, then upper-cased with Unicode's full default mapping (ß becomes SS).
std::string normalize_env_name(std::string_view s);

// "" when `name` (already normalised) may name an injected variable, else the error code.
std::string validate_env_name(const std::string& name);

bool find_entry_by_env(const std::vector<VaultEntry>& entries, const std::string& env);

// "…" and the last four characters of values of twelve characters or more, else six bullets.
std::string preview_value(std::string_view value);

// {id, name, env, preview, inject, created_at}: an entry as the front end may see it.
nlohmann::ordered_json preview_secret(const VaultEntry& entry);

}  // namespace qv::vault
