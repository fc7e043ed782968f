/*
 * Makes the Argon2 hash for a new PIN, and checks a PIN against the stored hash while counting
 * misses. verify_pin works on the loaded VaultData in place: it first honours a running lockout,
 * then lets parse_phc vet the stored string, and only then runs Argon2. Its verdict goes into the
 * failed and locked_until fields, which last only if the caller saves, and on success also into
 * the process-wide unlock state of the guard.
 */
#include "vault/pin.hpp"

#include <algorithm>
#include <vector>

#include <argon2.h>

#include "vault/guard.hpp"
#include "vault/secure.hpp"

namespace qv::vault {

namespace {

// These costs go into new hashes only; verification takes its costs from the stored string, so
// changing them leaves older hashes usable. 19456 KiB is 19 MiB of memory per hash.
constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKiB = 19456;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kHashLen = 32;

// True for an empty text, so callers that need at least one character test for that themselves.
bool all_of(std::string_view s, bool (*ok)(char)) { return std::all_of(s.begin(), s.end(), ok); }
bool ident_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool value_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+' || c == '.' ||
         c == '-';
}
bool b64_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+'; }

}  // namespace

std::string check_pin_format(const std::string& pin) {
  if (pin.size() == 6 && all_of(pin, [](char c) { return c >= '0' && c <= '9'; })) return "";
  return "VAULT_PIN_FORMAT";
}

HashResult hash_pin(const std::string& pin) {
  unsigned char salt[kSaltLen];
  if (!random_bytes(salt, sizeof salt)) return {false, "could not draw a PIN salt from the system's random source"};
  std::vector<char> encoded(argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltLen, kHashLen, Argon2_id));
  int rc = argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, pin.data(), pin.size(), salt, sizeof salt, kHashLen,
                                 encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return {false, argon2_error_message(rc)};
  return {true, std::string(encoded.data())};
}

// $<id>[$v=<version>][$<name>=<value>(,<name>=<value>)*][$<salt>[$<hash>]]
std::string parse_phc(std::string_view s) {
  if (s.empty() || s[0] != '$') return "PIN hash is not a PHC string: it must begin with \"$\"";
  std::vector<std::string_view> fields;
  std::size_t start = 1;
  for (;;) {
    std::size_t end = s.find('$', start);
    fields.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (auto f : fields)
    if (f.empty()) return "PIN hash is not a PHC string: empty field";
  // k walks the fields in order, and an optional field that is absent leaves it in place for the
  // next test. With an identifier, "v=19", "m=19456,t=2,p=1", a salt and a hash, k ends at 5, the
  // number of fields; anything beyond that is trailing data.
  std::size_t k = 0;
  if (fields[k].size() > 32 || !all_of(fields[k], ident_char)) return "PIN hash is not a PHC string: invalid algorithm identifier";
  ++k;
  if (k < fields.size() && fields[k].substr(0, 2) == "v=") {
    auto digits = fields[k].substr(2);
    // At most ten digits keep stoull from throwing; 4294967296 has ten and is turned down by the
    // comparison.
    if (digits.empty() || digits.size() > 10 || !all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoull(std::string(digits)) > UINT32_MAX) {
      return "PIN hash is not a PHC string: invalid version";
    }
    ++k;
  }
  // An equals sign tells parameters from a salt, since value_char does not admit one.
  if (k < fields.size() && fields[k].find('=') != std::string_view::npos) {
    std::vector<std::string_view> names;
    std::string_view params = fields[k];
    for (;;) {
      std::size_t comma = params.find(',');
      std::string_view param = params.substr(0, comma);
      std::size_t eq = param.find('=');
      if (eq == std::string_view::npos) return "PIN hash is not a PHC string: parameter without a value";
      auto name = param.substr(0, eq), value = param.substr(eq + 1);
      if (name.empty() || name.size() > 32 || !all_of(name, ident_char)) return "PIN hash is not a PHC string: invalid parameter name";
      if (value.empty() || value.size() > 64 || !all_of(value, value_char)) return "PIN hash is not a PHC string: invalid parameter value";
      if (std::find(names.begin(), names.end(), name) != names.end()) return "PIN hash is not a PHC string: duplicate parameter";
      names.push_back(name);
      if (comma == std::string_view::npos) break;
      params = params.substr(comma + 1);
    }
    ++k;
  }
  if (k < fields.size()) {
    if (fields[k].size() < 4 || fields[k].size() > 64 || !all_of(fields[k], value_char)) return "PIN hash is not a PHC string: invalid salt";
    ++k;
  }
  if (k < fields.size()) {
    // Unpadded base64 of 10 to 64 bytes.
    auto h = fields[k];
    // Four characters carry three bytes, so a remainder of 1 cannot occur: 10 bytes take 14
    // characters, 32 take 43 and 64 take 86.
    if (h.size() % 4 == 1 || h.size() < 14 || h.size() > 86 || !all_of(h, b64_char)) return "PIN hash is not a PHC string: invalid hash";
    ++k;
  }
  if (k < fields.size()) return "PIN hash is not a PHC string: trailing data";
  return "";
}

std::uint64_t lockout_seconds(std::uint32_t failed) {
  if (failed < 5) return 0;
  // The inner minimum bounds the shift, which a large count would otherwise push past 64 bits.
  // Counts 5 to 8 give 30, 60, 120 and 240; from 9 on, 30 << 4 is 480, cut to 300.
  return std::min<std::uint64_t>(std::uint64_t(30) << std::min<std::uint32_t>(failed - 5, 4), 300);
}

std::variant<PinAttempt, std::string> verify_pin(VaultData& data, const std::string& pin) {
  if (!data.pin) return std::string("VAULT_PIN_NOT_ENABLED");
  PinConfig& cfg = *data.pin;
  const std::uint64_t now = unix_now_secs();
  // Attempts made during a lockout neither count as misses nor extend it.
  if (cfg.locked_until > now) return PinAttempt{false, cfg.locked_until - now};
  std::string bad = parse_phc(cfg.hash);
  // A malformed stored hash is an error, not a miss, so the count stays as it is.
  if (!bad.empty()) return bad;

  // The string names its own algorithm and parameters; one this build cannot use is a miss.
  const std::string_view id = std::string_view(cfg.hash).substr(1, cfg.hash.find('$', 1) - 1);
  argon2_type type = Argon2_id;
  bool usable = true;
  if (id == "argon2id") type = Argon2_id;
  else if (id == "argon2i") type = Argon2_i;
  else if (id == "argon2d") type = Argon2_d;
  else usable = false;
  const bool correct = usable && argon2_verify(cfg.hash.c_str(), pin.data(), pin.size(), type) == ARGON2_OK;

  if (correct) {
    cfg.failed = 0;
    cfg.locked_until = 0;
    set_vault_unlocked(true);
    touch_vault_activity();
    return PinAttempt{true, 0};
  }
  cfg.failed += 1;  // wraps, as a 32-bit count does
  // The count outlives an expired lockout: the fifth miss locks for 30 seconds, and the next one
  // after that for 60.
  if (cfg.failed >= 5) cfg.locked_until = now + lockout_seconds(cfg.failed);
  return PinAttempt{false, cfg.locked_until > now ? cfg.locked_until - now : 0};
}

}  // namespace qv::vault
