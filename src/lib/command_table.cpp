// The command table: exact lookup by name, and decoding of a request's keyed arguments
// against a command's argument list.
#include <algorithm>
#include <array>
#include <cstdint>

#include "command_table.gen.hpp"
#include "lib/dispatcher.hpp"

namespace qv {

// ---- command table lookup -------------------------------------------------------------

namespace {

constexpr std::size_t kCount = std::size(kCommandTable);

// Table indices sorted by name, built once; lookups compare in place without allocating.
const std::array<std::size_t, kCount>& sorted_index() {
  // Sorting indices leaves the table itself in its own order, which command_at relies on. Names
  // are compared as string_view, since comparing the C string pointers would sort by address.
  static const auto index = [] {
    std::array<std::size_t, kCount> idx{};
    for (std::size_t i = 0; i < kCount; ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(), [](std::size_t a, std::size_t b) {
      return std::string_view(kCommandTable[a].name) < std::string_view(kCommandTable[b].name);
    });
    return idx;
  }();
  return index;
}

}  // namespace

const CommandSpec* find_command(std::string_view name) noexcept {
  const auto& idx = sorted_index();
  auto it = std::lower_bound(idx.begin(), idx.end(), name, [](std::size_t i, std::string_view n) {
    return std::string_view(kCommandTable[i].name) < n;
  });
  // lower_bound yields the first name not below the wanted one, so an unknown name lands on its
  // larger neighbour or on the end: with only "a" and "c" in the table, "b" lands on "c". Hence
  // the test for equality.
  if (it != idx.end() && std::string_view(kCommandTable[*it].name) == name) return &kCommandTable[*it];
  return nullptr;
}

std::size_t command_count() noexcept { return kCount; }
// The index is not checked; it must be below command_count().
const CommandSpec& command_at(std::size_t i) noexcept { return kCommandTable[i]; }

// ---- argument decoding ----------------------------------------------------------------

namespace {

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump() throws on invalid UTF-8 by default; with the replace handler a malformed string can
    // still be quoted in the refusal.
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// For a value of the wrong JSON kind; invalid_value is for the right kind with content that is not
// allowed.
std::string invalid_type(const json& v, const char* expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

std::string invalid_value(const json& v, const char* expected) {
  return "invalid value: " + describe(v) + ", expected " + expected;
}

// An integer within [lo, hi]; "" on success, else the reason.
std::string check_integer(const json& v, long double lo, long double hi, const char* expected) {
  // A float is refused even when it is whole: 3.0 for a u16 gives "invalid type: floating point
  // `3.0`, expected u16".
  if (!v.is_number_integer()) return invalid_type(v, expected);
  // The parser stores integers as signed or unsigned; reading each through its own type first
  // keeps large u64 values from turning negative before the common range check.
  long double x = v.is_number_unsigned() ? static_cast<long double>(v.get<std::uint64_t>())
                                         : static_cast<long double>(v.get<std::int64_t>());
  // Both bounds are inclusive: for a u16, 65535 passes, while 65536 and -1 are refused as invalid
  // values.
  if (x < lo || x > hi) return invalid_value(v, expected);
  return "";
}

// A NUL would cut the text short where the system takes it as a path ("..\0x" is "..").
std::string check_path(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  if (v.get_ref<const std::string&>().find('\0') != std::string::npos) return invalid_value(v, "a path without NUL");
  return "";
}

// Returns "" when the value fits the kind, else the reason. Optional kinds share the check of
// their required twin, because decode_args handles null for them beforehand; a null that arrives
// here belongs to a required argument and fails as a wrong type. Lists stop at their first bad
// element, and an empty list passes.
std::string check_kind(const json& v, ArgKind kind) {
  switch (kind) {
    case ArgKind::Path:
    case ArgKind::OptPath: return check_path(v);
    case ArgKind::PathList:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v)
        if (auto r = check_path(e); !r.empty()) return r;
      return "";
    case ArgKind::Text:
    case ArgKind::OptText: return v.is_string() ? "" : invalid_type(v, "a string");
    case ArgKind::U16: return check_integer(v, 0, 65535, "u16");
    case ArgKind::U32:
    case ArgKind::OptU32: return check_integer(v, 0, 4294967295.0L, "u32");
    case ArgKind::U64:
    case ArgKind::OptU64: return check_integer(v, 0, 18446744073709551615.0L, "u64");
    case ArgKind::OptI64: return check_integer(v, -9223372036854775808.0L, 9223372036854775807.0L, "i64");
    case ArgKind::I32: return check_integer(v, -2147483648.0L, 2147483647.0L, "i32");
    case ArgKind::Number:
    // Integers count as numbers too, so 5 passes and the getter converts it to 5.0.
    case ArgKind::OptNumber: return v.is_number() ? "" : invalid_type(v, "f64");
    case ArgKind::Bool:
    case ArgKind::OptBool: return v.is_boolean() ? "" : invalid_type(v, "a boolean");
    case ArgKind::TextList:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v)
        if (!e.is_string()) return invalid_type(e, "a string");
      return "";
    case ArgKind::U64List:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v)
        if (auto r = check_integer(e, 0, 18446744073709551615.0L, "u64"); !r.empty()) return r;
      return "";
    case ArgKind::Bytes:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v) {
        auto r = check_integer(e, 0, 255, "u8");
        if (!r.empty()) return r;
      }
      return "";
  }
  return "unknown argument kind";
}

bool is_optional(ArgKind k) {
  // A new optional kind must be added here as well, or decode_args treats a missing key as an
  // error and passes null on to check_kind.
  return k == ArgKind::OptText || k == ArgKind::OptPath || k == ArgKind::OptNumber || k == ArgKind::OptU32 || k == ArgKind::OptU64 || k == ArgKind::OptI64 ||
         k == ArgKind::OptBool;
}

}  // namespace

// Walks the command's argument list, not the body, so keys the command does not declare are
// dropped. The result holds either the object of decoded arguments or the text for the first
// argument that fails, in list order.
std::variant<json, std::string> decode_args(const CommandSpec& spec, const std::optional<json>& body) {
  json out = json::object();
  for (std::size_t i = 0; i < spec.arg_count; ++i) {
    const ArgSpec& a = spec.args[i];
    auto fail = [&](const std::string& reason) {
      return std::string("invalid args `") + a.key + "` for command `" + spec.name + "`: " + reason;
    };
    // Tested inside the loop, so a call without a JSON body fails for a command with any argument,
    // even an optional one, but passes for a command with none.
    if (!body) {
      return fail(std::string("command ") + spec.name + " expected a value for key " + a.key +
                  " but the IPC call used a bytes payload");
    }
    const json* v = nullptr;
    // A body that is not an object, such as [1], leaves v null, and every key then counts as
    // missing.
    if (body->is_object()) {
      auto it = body->find(a.key);
      if (it != body->end()) v = &*it;
    }
    if (!v || (v->is_null() && is_optional(a.kind))) {
      if (is_optional(a.kind)) {
        // An explicit null is stored because the getters use at(), which throws on an absent key.
        out[a.key] = nullptr;
        continue;
      }
      return fail(std::string("command ") + spec.name + " missing required key " + a.key);
    }
    auto reason = check_kind(*v, a.kind);
    if (!reason.empty()) return fail(reason);
    // Copied unconverted; the Args getters convert later and rely on the ranges checked here, as
    // get<>() does not check that a number fits.
    out[a.key] = *v;
  }
  return out;
}

// In this and the other optional getters, null means the argument was left out or sent as null;
// the two cannot be told apart. A key the command does not declare makes at() throw.
std::optional<std::string> Args::opt_text(const char* key) const {
  const auto& v = v_.at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}
std::optional<double> Args::opt_number(const char* key) const {
  const auto& v = v_.at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<double>();
}
std::optional<std::uint64_t> Args::opt_u64(const char* key) const {
  const auto& v = v_.at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::uint64_t>();
}
std::optional<std::int64_t> Args::opt_i64(const char* key) const {
  const auto& v = v_.at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::int64_t>();
}
std::optional<std::uint32_t> Args::opt_u32(const char* key) const {
  const auto& v = v_.at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::uint32_t>();
}
std::optional<bool> Args::opt_bool(const char* key) const {
  const auto& v = v_.at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<bool>();
}

}  // namespace qv
