/*
 * Turns the stored Claude login into a usage answer. fetch_claude_usage runs straight through:
 * read_credentials yields the file's text, the token and its expiry are checked locally, one
 * request goes out, and window, percent_of and resets_of reduce the response body to four fields.
 * A step that fails ends the run with a UsageError whose text is a code, a colon and a detail. The
 * helpers pass pointers into the parsed body, so that body has to stay alive and unchanged until
 * the answer is built.
 */
#include "agents/claude_usage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"

namespace qv::agents {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A credentials file is a few hundred bytes; anything this large is not one.
constexpr off_t kMaxCredentialsBytes = 1 << 20;

UsageError fail(std::string text) { return {std::move(text)}; }

// The file's text, or the error that ends the read-out.
std::variant<std::string, UsageError> read_credentials(const fs::path& file) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOCTTY keeps
  // a terminal from becoming the controlling one. The checks below use the descriptor, not the
  // path, so they describe the very file that is then read.
  fsx::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fail("NO_CREDENTIALS:" + fsx::os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("NO_CREDENTIALS:" + fsx::os_error_text(errno));
  // No system call failed here, so errno holds nothing useful; EINVAL, and EFBIG below, supply the
  // wording instead.
  if (!S_ISREG(st.st_mode)) return fail("NO_CREDENTIALS:" + fsx::os_error_text(EINVAL));
  if (st.st_size > kMaxCredentialsBytes) return fail("NO_CREDENTIALS:" + fsx::os_error_text(EFBIG));
  std::string text;
  try {
    text = fsx::read_all(fd.get());
  } catch (const std::exception& e) {
    return fail(std::string("NO_CREDENTIALS:") + e.what());
  }
  // A read that succeeds can still carry bytes that are no text; they are refused here, before the
  // JSON parser sees them.
  if (!fsx::is_valid_utf8(text)) return fail("NO_CREDENTIALS:stream did not contain valid UTF-8");
  return text;
}

std::int64_t now_ms() {
  // Wall-clock time, because the result is compared with expiresAt, which counts milliseconds
  // since 1970; a steady clock has no such epoch. A clock set before 1970 gives 0.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// The value of the first of `keys` present in `object` (the first present key decides, even
// when null); nullptr when none is, or `object` is no object.
const json* first_present(const json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object()) return nullptr;
  for (const char* k : keys) {
    const auto it = object.find(k);
    // Points into `object`, so the result is valid only while that value lives and is not
    // modified.
    if (it != object.end()) return &*it;
  }
  return nullptr;
}

// A null window counts as absent, but it still ends the search: {"five_hour":null,"fiveHour":{}}
// gives nullptr, since first_present stops at "five_hour".
const json* window(const json& body, std::initializer_list<const char*> keys) {
  const json* w = first_present(body, keys);
  return w && !w->is_null() ? w : nullptr;
}

// The percentage is passed on unscaled as a double, so 42 becomes 42.0. A missing window, one that
// is no object, or a value that is no number becomes JSON null, not an error.
json percent_of(const json* w) {
  if (!w) return nullptr;
  const json* p = first_present(*w, {"utilization", "used_percent", "percent"});
  if (!p || !p->is_number()) return nullptr;
  const double v = p->get<double>();
  return std::isfinite(v) ? json(v) : json(nullptr);
}

// The reset time is copied with whatever JSON type the endpoint used, text or number; the reader
// of the answer has to cope with both.
json resets_of(const json* w) {
  if (!w || !w->is_object()) return nullptr;
  const auto it = w->find("resets_at");
  return it == w->end() ? json(nullptr) : *it;
}

// Body, TooLarge and NoRoom errors do not get here, as fetch_claude_usage answers them itself. A
// timeout with detail "connect" reads "NETWORK:timed out: connect".
std::string network_text(const http::Error& e) {
  switch (e.kind) {
    case http::ErrorKind::Build:
      return "NETWORK:the request could not be built";
    case http::ErrorKind::Redirect:
      return "NETWORK:redirect refused: " + e.detail;
    default:
      return "NETWORK:" + (e.timed_out ? std::string("timed out: ") : std::string()) + e.detail;
  }
}

}  // namespace

std::string status_with_reason(long status) {
  const char* reason = http::reason_phrase(status);
  // A null reason must be replaced before the concatenation: adding a null char pointer to a
  // std::string is undefined behaviour.
  return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

UsageResult fetch_claude_usage(const fs::path& home, const http::Client& (*client)(), const std::string& base_url) {
  auto read = read_credentials(home / ".claude" / ".credentials.json");
  if (auto* e = std::get_if<UsageError>(&read)) return *e;

  json creds;
  try {
    creds = json::parse(std::get<std::string>(read));
  } catch (const json::parse_error& e) {
    // Only the position: the parser's own message quotes the text around it, which may be the token.
    return fail("BAD_CREDENTIALS:invalid JSON at byte " + std::to_string(e.byte));
  }
  // Both tests must precede the lookup below: `creds` is not const, so operator[] would insert a
  // null for a missing key and throw on an array.
  if (!creds.is_object() || !creds.contains("claudeAiOauth")) return fail("NO_CREDENTIALS:no claudeAiOauth entry");
  const json& oauth = creds["claudeAiOauth"];
  if (!oauth.is_object()) return fail("NO_CREDENTIALS:no access token");
  const auto token = oauth.find("accessToken");
  if (token == oauth.end() || !token->is_string()) return fail("NO_CREDENTIALS:no access token");
  const auto expires = oauth.find("expiresAt");
  if (expires != oauth.end() && expires->is_number_integer()) {
    // The parser stores non-negative integers as unsigned. A value above the signed maximum, such
    // as 9223372036854775808, would turn negative when converted and look long expired, so it is
    // not compared at all.
    const bool fits = !expires->is_number_unsigned() || expires->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (fits && expires->get<std::int64_t>() < now_ms())
      return fail("TOKEN_EXPIRED:Claude OAuth token has expired \xE2\x80\x94 run any Claude session to refresh it");
  }

  http::Request req;
  req.url = base_url + "/api/oauth/usage";
  req.headers = {{"Authorization", "Bearer " + token->get<std::string>()}, {"anthropic-beta", "oauth-2025-04-20"}};
  http::Handlers handlers;
  // The body of a failure status is not read.
  handlers.on_head = [](const http::Response& r) { return r.status >= 200 && r.status <= 299; };
  const auto result = client().send(req, handlers);
  if (const auto* e = std::get_if<http::Error>(&result)) {
    // These three kinds are reported as BAD_RESPONSE; the remaining ones get the NETWORK code from
    // network_text.
    if (e->kind == http::ErrorKind::Body || e->kind == http::ErrorKind::TooLarge || e->kind == http::ErrorKind::NoRoom) return fail("BAD_RESPONSE:" + (e->timed_out ? std::string("timed out: ") : std::string()) + e->detail);
    return fail(network_text(*e));
  }
  const auto& response = std::get<http::Response>(result);
  // on_head only decides whether the body is read, so the status is tested again before parsing. A
  // 401 gives "HTTP_401:usage endpoint returned 401 Unauthorized".
  if (response.status < 200 || response.status > 299) {
    return fail("HTTP_" + std::to_string(response.status) + ":usage endpoint returned " + status_with_reason(response.status));
  }
  // With exceptions turned off, malformed JSON yields a discarded value, which the next line must
  // catch.
  const json body = json::parse(response.body, nullptr, false);
  if (body.is_discarded()) return fail("BAD_RESPONSE:error decoding response body");

  const json* five = window(body, {"five_hour", "fiveHour", "session"});
  const json* seven = window(body, {"seven_day", "sevenDay", "weekly"});
  // One window is enough for an answer; the fields of the other are then null.
  if (!five && !seven) {
    std::string keys;
    if (body.is_object()) {
      // Only key names go into the message, no values. {"type":1,"error":2} is listed as
      // "error,type", because this JSON type keeps its keys sorted; a body that is no object
      // leaves the list empty.
      for (const auto& [k, v] : body.items()) keys += (keys.empty() ? "" : ",") + fsx::readable_text(k);
    }
    return fail("BAD_RESPONSE:no known usage windows in response (keys: " + keys + ")");
  }
  json out = json::object();
  out["fiveHour"] = percent_of(five);
  out["fiveHourResetsAt"] = resets_of(five);
  out["sevenDay"] = percent_of(seven);
  out["sevenDayResetsAt"] = resets_of(seven);
  return UsageText{out.dump()};
}

}  // namespace qv::agents
