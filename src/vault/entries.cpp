/*
 * Trims, upper-cases and checks the environment names of vault entries, looks them up, and builds
 * the JSON view of an entry. Names should pass through normalisation before validation and lookup,
 * because neither trims and the lookup compares bytes exactly. The JSON carries a masked preview
 * in place of the value.
 */
#include "vault/entries.hpp"

#include <array>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include "lib/ascii.hpp"

namespace qv::vault {

namespace {

constexpr std::array<const char*, 12> kReservedEnvNames = {
    "PATH", "TERM", "HOME", "LINES", "SHELL", "COLUMNS", "COMSPEC", "COLORTERM", "WT_SESSION", "SYSTEMROOT", "USERPROFILE", "QUORVALE_SESSION",
};

}  // namespace

// The result points into `s`, so it is valid as long as the caller's bytes are.
std::string_view trim_view(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t len = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < len) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, len, c);
    // ICU gives a negative code point for malformed UTF-8, so trimming stops there and keeps those
    // bytes.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = len;
  // Stopping at `begin` makes text of nothing but white space come out empty.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, begin, prev, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string normalize_env_name(std::string_view s) {
  const std::string trimmed = trim_unicode(s);
  if (trimmed.empty()) return trimmed;
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &err), ucasemap_close);  // root locale
  if (U_FAILURE(err)) return trimmed;
  // Upper-casing can lengthen UTF-8: "ΐ" grows from 2 bytes to 6.
  std::string out(trimmed.size() * 3 + 8, '\0');
  err = U_ZERO_ERROR;
  int32_t n = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()), trimmed.data(),
                                   static_cast<int32_t>(trimmed.size()), &err);
  // On overflow ICU returns the length it needs, so the second call fits exactly. The missing
  // terminator is then just a warning, which U_FAILURE ignores.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), '\0');
    err = U_ZERO_ERROR;
    n = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()), trimmed.data(),
                             static_cast<int32_t>(trimmed.size()), &err);
  }
  if (U_FAILURE(err)) return trimmed;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string validate_env_name(const std::string& name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty()) return "VAULT_ENV_REQUIRED";
  // The first character is checked before the rest, so "1KEY" gives VAULT_ENV_START, not
  // VAULT_ENV_CHARS.
  if (!letter(name[0])) return "VAULT_ENV_START";
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return "VAULT_ENV_CHARS";
  for (const char* reserved : kReservedEnvNames)
    if (ascii_iequal(name, reserved)) return "VAULT_ENV_RESERVED:" + name;
  return "";
}

bool find_entry_by_env(const std::vector<VaultEntry>& entries, const std::string& env) {
  for (const auto& e : entries)
    if (e.env == env) return true;
  return false;
}

std::string preview_value(std::string_view value) {
  // Start offsets of the characters, counted as Unicode scalar values.
  std::vector<std::size_t> starts;
  // Bytes of the form 10xxxxxx continue a character and are skipped, so the cut below never splits
  // one.
  for (std::size_t i = 0; i < value.size(); ++i)
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) starts.push_back(i);
  // "abcdefghijkl" has 12 characters and shows "…ijkl"; with 11, nothing of the value or its
  // length shows.
  if (starts.size() < 12) return "\u2022\u2022\u2022\u2022\u2022\u2022";
  return "\u2026" + std::string(value.substr(starts[starts.size() - 4]));
}

nlohmann::ordered_json preview_secret(const VaultEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["env"] = e.env;
  j["preview"] = preview_value(e.value);
  j["inject"] = e.inject;
  j["created_at"] = e.created_at;
  return j;
}

}  // namespace qv::vault
