#pragma once
// The one HTTPS client of the back end, over libcurl. Each caller kind (the media forge,
// the usage read-outs, the updater) builds one Client on first use and keeps it for the
// life of the process; its connections are pooled and shared between threads.
//
// Every client: HTTPS only, also for redirects (at most `max_redirects`); custom
// Authorization headers never follow a redirect to another host, port or scheme; no
// "Expect: 100-continue"; headers sent in the order given; "Accept: */*" unless the
// request gives its own; no User-Agent unless the options give one; proxies from
// HTTPS_PROXY / ALL_PROXY / NO_PROXY as read by Proxies::from_environment.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::http {

// Memory for answers. Each answer has its cap, but many calls run at once: together they
// hold at most kAnswerBudget bytes of answers, shared out so that the usage read-outs and the
// update check never wait for room behind the gateway's calls.
inline constexpr std::uint64_t kAnswerBudget = 256ull << 20;
inline constexpr std::uint64_t kUsageAnswers = 8ull << 20;
inline constexpr std::uint64_t kUpdateAnswers = 8ull << 20;
inline constexpr std::uint64_t kGatewayAnswers = kAnswerBudget - kUsageAnswers - kUpdateAnswers;

// A pool of answer bytes. A call that needs more than is free waits for room, up to its
// deadline; a holder of bytes that would be the last one to wait, with every other holder
// waiting too, is refused at once instead (and gives its bytes back), so that calls never
// wait on one another in a ring.
class AnswerBudget {
 public:
  explicit AnswerBudget(std::uint64_t limit) : limit_(limit) {}
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  static AnswerBudget& gateway();
  static AnswerBudget& usage();
  static AnswerBudget& updates();

  std::uint64_t limit() const { return limit_; }
  std::uint64_t in_use() const;
  // Calls waiting for room now.
  std::size_t waiting() const;

 private:
  friend class AnswerHold;
  const std::uint64_t limit_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t used_ = 0;
  std::size_t working_ = 0;  // holders of bytes that are not waiting
  std::size_t waiting_ = 0;
};

// The bytes one call holds of a budget, all given back when it is destroyed.
class AnswerHold {
 public:
  explicit AnswerHold(AnswerBudget& budget) : budget_(&budget) {}
  ~AnswerHold();
  AnswerHold(const AnswerHold&) = delete;
  AnswerHold& operator=(const AnswerHold&) = delete;

  // Holds at least `total` bytes, waiting for room until `deadline` at the latest; false when
  // they cannot be had (the hold keeps what it had).
  bool reserve(std::uint64_t total, std::chrono::steady_clock::time_point deadline);
  std::uint64_t held() const { return held_; }
  AnswerBudget& budget() const { return *budget_; }

 private:
  AnswerBudget* budget_;
  std::uint64_t held_ = 0;
};

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// The proxy settings of a client. Upper-case variable names win over lower-case ones
// (libcurl on its own reads only the lower-case http_proxy).
struct Proxies {
  std::string https;     // HTTPS_PROXY, else ALL_PROXY; "" = direct
  std::string no_proxy;  // NO_PROXY: hosts reached directly

  static Proxies from_environment();
  // The same rule over any lookup, for tests.
  static Proxies from(const std::function<std::optional<std::string>(const char*)>& getenv);
};

struct ClientOptions {
  // The whole exchange: connecting, sending, waiting and reading the body (streamed too).
  // Zero: no limit.
  std::chrono::milliseconds total_timeout{0};
  long max_redirects = 10;
  std::string user_agent;  // "" = no User-Agent header
  Proxies proxies = Proxies::from_environment();
  // Where the memory of this client's answers comes from.
  AnswerBudget* answers = &AnswerBudget::gateway();
#ifdef QUORVALE_TEST_BUILD
  // Trust anchors (PEM) instead of the system's. Defaults to $QUORVALE_TEST_CA_FILE.
  std::string ca_file;
#endif
};

// The most body bytes an answer may bring unless its request says otherwise.
inline constexpr std::uint64_t kDefaultMaxBody = 1ull << 20;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;                  // sent in this order, after Host and Accept
  std::optional<std::string> body;  // sent as given; the caller sets Content-Type
  // The most body bytes taken from the answer, collected or streamed: a Content-Length
  // above it, or more bytes arriving, ends the exchange with ErrorKind::TooLarge. A
  // collected body never holds more than this in memory.
  std::uint64_t max_body = kDefaultMaxBody;
  // The memory an answer takes while it is read and used: `hold_per_byte` bytes of the
  // client's budget for each body byte, a collected body's announced length held before it is
  // read. The room is held by `hold` when given (the caller's, kept as long as it uses what
  // it built from the answer; streamed bodies are counted only then), else by the Response.
  // A body that cannot get its room fails as a body error.
  AnswerHold* hold = nullptr;
  std::uint32_t hold_per_byte = 1;
};

struct Response {
  long status = 0;
  Headers headers;  // of the final answer, in the order received
  std::string body;  // empty when streamed to on_body or skipped by on_head
  std::string url;   // where the final answer came from
  std::shared_ptr<AnswerHold> hold;  // the memory the body holds of the budget

  // The first header of that name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // A whole-number Content-Length, when the answer has one.
  std::optional<std::uint64_t> content_length() const;
};

enum class ErrorKind {
  Build,     // the request could not be built: bad URL or scheme, a header value with control characters
  Send,      // no answer: connection, TLS, time-out before the answer's head
  Redirect,  // too many redirects, or a redirect to a scheme other than https
  Body,      // the answer's body broke off or timed out
  Aborted,   // a callback of the caller stopped the transfer
  TooLarge,  // the answer's body is longer than the request's max_body
  NoRoom,    // the answer's body found no room in the answer budget
};

struct Error {
  ErrorKind kind = ErrorKind::Send;
  bool timed_out = false;
  std::string url;     // the URL of the failed exchange, when known
  std::string detail;  // libcurl's description, for diagnostics
};

// An exception thrown by a handler ends the exchange and comes out of send().
struct Handlers {
  // The final answer's status and headers, before its body. Returning false ends the
  // exchange there: send() then answers the Response with an empty body.
  std::function<bool(const Response&)> on_head;
  // Each piece of the body as it arrives; when set, the body is not collected.
  // Returning false stops the transfer with ErrorKind::Aborted.
  std::function<bool(std::string_view)> on_body;
};

using Result = std::variant<Response, Error>;

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Blocking; safe to call from several threads at once.
  Result send(const Request& request, const Handlers& handlers = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  struct Shared;
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

// A failed exchange as a user reads it: "error sending request for url (<url>)" and the like.
std::string error_text(const Error& error);

// The standard reason phrase of a status code ("Not Found"), or nullptr for an unknown one.
const char* reason_phrase(long status);

// True when `value` can be carried in a header: no byte below 0x20 but tab, no 0x7F.
bool valid_header_value(std::string_view value);

}  // namespace qv::http
