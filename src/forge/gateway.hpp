#pragma once
// The media forge's side of the outside AI gateway: its address, the one client all
// forge commands share, how a request is shaped and how failures read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http.hpp"

namespace qv::forge {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

inline constexpr const char* kGatewayBaseUrl = "https://openrouter.ai/api/v1";
inline constexpr std::chrono::seconds kGatewayTimeout{180};

// The most the gateway's answers may bring, by kind. JSON answers are held in memory;
// speech and video go straight to files.
inline constexpr std::uint64_t kMaxSmallAnswer = 1ull << 20;    // key, video job and status, failed streams
inline constexpr std::uint64_t kMaxModelList = 16ull << 20;     // the model lists
inline constexpr std::uint64_t kMaxImageAnswer = 64ull << 20;   // images as base64 in JSON
inline constexpr std::uint64_t kMaxMusicStream = 256ull << 20;  // the audio event stream
inline constexpr std::uint64_t kMaxSpeech = 256ull << 20;       // streamed to its file
inline constexpr std::uint64_t kMaxVideo = 2ull << 30;          // streamed to its file

// A forge command's failure; its text is the command's error answer.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
};
[[noreturn]] inline void fail(const std::string& text) { throw Failure(text); }

// The gateway answered with a status outside 200–299 (its text from format_forge_error,
// or "Invalid API key").
class Refusal : public Failure {
 public:
  using Failure::Failure;
};

// Where the gateway is and how to reach it. The commands use gateway(); tests of the
// core may pass their own.
struct Gateway {
  std::string base_url;                        // ends in "/api/v1", no trailing slash
  std::function<const http::Client&()> client;  // built on first use
};

// The built-in gateway (in test builds, QUORVALE_TEST_FORGE_BASE_URL and
// QUORVALE_TEST_FORGE_TIMEOUT_MS may point it at a loopback fake).
const Gateway& gateway();

// The key trimmed of Unicode white space; "Missing API key" when nothing is left.
std::string checked_key(std::string_view api_key);

// One gateway exchange, its answer checked: the transport's failures and any status
// outside 200–299 fail with their texts; `invalid_key_on_401` gives "Invalid API key".
struct Call {
  std::string method = "GET";
  std::string path;          // after the base address, with any query
  std::string key;           // trimmed
  bool title = true;         // the X-Title header
  const json* body = nullptr;
  bool invalid_key_on_401 = false;
  std::uint64_t max_body = kMaxSmallAnswer;  // a longer answer fails as an unreadable body
  // The answer's memory (see http::Request): what the call builds from each body byte, held
  // by `hold` when given.
  http::AnswerHold* hold = nullptr;
  std::uint32_t hold_per_byte = 1;
};

// Whole answers.
http::Response send(const Gateway& gw, const Call& call);
// Streamed answers: `on_body` gets the body of an accepted answer piece by piece and
// may stop it by returning false (the call then ends without a failure of its own).
void send_streaming(const Gateway& gw, const Call& call, const std::function<bool(std::string_view)>& on_body);

// Streamed answers written whole to `fd` (a failed write fails with the system's text).
void send_to_file(const Gateway& gw, const Call& call, int fd);

// The body parsed as one JSON value, else "error decoding response body for url (…)".
json parse_body(const http::Response& response);

// The text of a failed gateway answer (status outside 200–299).
std::string format_forge_error(long status, const http::Response& response);

// The client's text for a transport failure: its kind, then " for url (<url>)".
std::string transport_error_text(const http::Error& error);

}  // namespace qv::forge
