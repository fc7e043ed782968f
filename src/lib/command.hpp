#pragma once
// What every application command sees: its decoded arguments, the context of the
// call, and the answer it gives back.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

class AppHandle;
class PtyManager;

// One answer of a command: a JSON body, raw bytes (the screen capture), or an error text,
// which may carry a code naming the kind of failure for the page to act on.
struct Answer {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string body;                 // JSON text, or the error text
  std::vector<std::uint8_t> bytes;  // Kind::Bytes only
  std::string code;                 // Kind::Error only; empty for a plain error text

  static Answer null() { return Answer{Kind::Json, "null", {}, {}}; }
  static Answer value(const json& v) { return Answer{Kind::Json, v.dump(-1, ' ', false, json::error_handler_t::replace), {}, {}}; }
  static Answer value(const ojson& v) { return Answer{Kind::Json, v.dump(-1, ' ', false, ojson::error_handler_t::replace), {}, {}}; }
  static Answer text(const std::string& s) { return value(json(s)); }
  static Answer raw(std::vector<std::uint8_t> b) { return Answer{Kind::Bytes, {}, std::move(b), {}}; }
  static Answer error(std::string text) { return Answer{Kind::Error, std::move(text), {}, {}}; }
  static Answer error(std::string text, std::string code) { return Answer{Kind::Error, std::move(text), {}, std::move(code)}; }
  bool is_error() const { return kind == Kind::Error; }
};

// Answers one request, at most once, from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void respond(Answer answer) = 0;
};

// Arguments after decoding against the command table: every required key is present with
// the right kind, every optional key is present or null.
class Args {
 public:
  explicit Args(json decoded) : v_(std::move(decoded)) {}
  const std::string& text(const char* key) const { return v_.at(key).get_ref<const std::string&>(); }
  std::optional<std::string> opt_text(const char* key) const;
  std::uint64_t u64(const char* key) const { return v_.at(key).get<std::uint64_t>(); }
  std::uint32_t u32(const char* key) const { return v_.at(key).get<std::uint32_t>(); }
  std::uint16_t u16(const char* key) const { return v_.at(key).get<std::uint16_t>(); }
  std::int32_t i32(const char* key) const { return v_.at(key).get<std::int32_t>(); }
  double number(const char* key) const { return v_.at(key).get<double>(); }
  std::optional<double> opt_number(const char* key) const;
  std::optional<std::uint64_t> opt_u64(const char* key) const;
  std::optional<std::int64_t> opt_i64(const char* key) const;
  std::optional<std::uint32_t> opt_u32(const char* key) const;
  bool boolean(const char* key) const { return v_.at(key).get<bool>(); }
  std::optional<bool> opt_bool(const char* key) const;
  std::vector<std::string> text_list(const char* key) const { return v_.at(key).get<std::vector<std::string>>(); }
  std::vector<std::uint64_t> u64_list(const char* key) const { return v_.at(key).get<std::vector<std::uint64_t>>(); }
  std::vector<std::uint8_t> bytes(const char* key) const { return v_.at(key).get<std::vector<std::uint8_t>>(); }
  const json& raw() const { return v_; }

 private:
  json v_;
};

// The implicit arguments of a call.
struct CallContext {
  AppHandle& app;
  std::string command;
  // Label of the calling window when the request came from a window's own web view.
  std::optional<std::string> window;
  PtyManager* manager = nullptr;
};

using Handler = std::function<Answer(const Args&, CallContext&)>;

}  // namespace qv
