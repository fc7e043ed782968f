/*
 * Runs blocking HTTPS exchanges over libcurl and rations the memory their answers take.
 * Client::send checks the request, sets up one easy handle and performs it; during that call
 * libcurl feeds on_header and on_write, which build the answer in an Exchange and note there why
 * they stopped it. Once the handle is gone, send turns those notes and libcurl's result code into
 * a Response or an Error. Body bytes are paid for through an AnswerHold, which may block until
 * other holds give bytes back to the same AnswerBudget. Concurrent sends each have their own
 * handle and Exchange, and share the client's Shared and the budgets, both guarded by mutexes.
 */
#include "platform/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "lib/ascii.hpp"

namespace qv::http {

namespace {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The back is also cleared of CR and LF, because libcurl hands over a header line with its line
  // end still on it.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A header name: one or more token characters.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // The loop variable is unsigned so that bytes from 0x80 up compare as large values and are
    // refused, where a signed char would make them negative. A colon is refused because it would
    // end the name early on the wire.
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  }
  return true;
}

// Clients may be built on several threads, so call_once makes one of them initialise libcurl while
// the others wait for it to finish.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Room is taken in steps of this many body bytes, to keep the budget's lock out of the way.
constexpr std::uint64_t kHoldStep = 256 * 1024;

// The state of one send(), passed to both libcurl callbacks as their user pointer. It lives on
// send()'s stack and points at the caller's request and handlers, so it is valid just for that
// call. The flags tell send() afterwards which of our own checks ended the transfer, since libcurl
// reports them all as the same write error.
struct Exchange {
  const Handlers* handlers = nullptr;
  const Request* request = nullptr;
  AnswerHold* hold = nullptr;  // the room of this body, when it is counted
  std::chrono::steady_clock::time_point deadline;
  bool no_room = false;
  CURL* easy = nullptr;
  Response response;
  bool in_head = false;        // reading the headers of some answer
  bool head_delivered = false;  // the final answer's head went to the caller
  bool stopped_at_head = false;
  bool aborted = false;
  bool too_large = false;
  std::uint64_t max_body = kDefaultMaxBody;
  std::uint64_t received = 0;  // body bytes of the final answer
  bool follow = true;
  std::exception_ptr thrown;  // from a caller's callback; rethrown once libcurl is out of the way

  // Room for `body_bytes` of this answer's body (a little more, rounded up to a step).
  bool room_for(std::uint64_t body_bytes) {
    if (!hold) return true;
    const std::uint64_t per = request->hold_per_byte;
    // Rounds up to whole steps but not past max_body, so a small cap is not charged for a full
    // step. With a cap of 1 MiB, 300000 bytes round up to 2 steps, 524288 bytes; later pieces up
    // to that size return at the next check without touching the budget's lock.
    const std::uint64_t rounded = std::min((body_bytes + kHoldStep - 1) / kHoldStep * kHoldStep, max_body);
    // The hold counts a running total, so what the caller held before this exchange is added on
    // top; otherwise the new body would be taken as already paid for by those earlier bytes.
    const std::uint64_t want = base_held + std::max(body_bytes, rounded) * per;
    if (want <= hold->held()) return true;
    if (hold->reserve(want, deadline)) return true;
    no_room = true;
    return false;
  }
  std::uint64_t base_held = 0;  // what the caller's hold held before this exchange

  // The end of an answer's head: the final answer unless libcurl goes on to another one.
  bool head_complete() {
    long status = response.status;
    if (status >= 100 && status < 200) return true;  // an interim answer; the real one follows
    bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // A redirect that libcurl will follow is not shown to the caller. One without a Location
    // header leads nowhere, so it counts as the final answer, as does any redirect when following
    // is off.
    if (follow && redirect && response.header("location")) return true;
    head_delivered = true;
    try {
      if (handlers->on_head && !handlers->on_head(response)) {
        stopped_at_head = true;
        return false;
      }
    } catch (...) {
      // The exception is parked here and the false return stops the transfer; send() rethrows it
      // after freeing the handle and the header list.
      thrown = std::current_exception();
      return false;
    }
    // A body announced longer than the cap is not waited for.
    auto length = response.content_length();
    // Checked before room is asked for, so an answer that is bound to be refused does not wait
    // for, or take, bytes of the budget.
    if (length && *length > max_body) {
      too_large = true;
      return false;
    }
    // A collected body's whole room is taken before any of it is read.
    if (length && !handlers->on_body && !room_for(*length)) return false;
    // The length has passed the cap and been paid for by now, so allocating it in one go is
    // bounded by max_body and spares the string from regrowing as pieces arrive.
    if (length && !handlers->on_body) response.body.reserve(static_cast<std::size_t>(*length));
    return true;
  }
};

// libcurl calls this once for each header line, status lines and the closing blank line included.
// Returning the line's size means "go on"; returning 0 makes libcurl end the transfer with
// CURLE_WRITE_ERROR.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A status line starts a new answer, so the headers of an earlier one (an interim answer or a
    // followed redirect) are dropped and do not mix with the final ones.
    ex->response.headers.clear();
    ex->response.status = 0;
    auto sp = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404, and
    // "HTTP/2 200" gives 200. They are copied into a string because strtol needs a terminated one.
    // Without a space the status stays 0.
    if (sp != std::string_view::npos) ex->response.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    ex->in_head = true;
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    if (ex->in_head) {
      ex->in_head = false;
      if (!ex->head_complete()) return 0;
    }
    return line.size();
  }
  auto colon = line.find(':');
  // Trailer fields that follow a chunked body also arrive here, but in_head is false by then, so
  // they are not added to the headers.
  if (ex->in_head && colon != std::string_view::npos) {
    ex->response.headers.push_back({std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
  }
  return line.size();
}

// Takes one piece of the body, of whatever size libcurl has at hand. The cap is checked first,
// then the room, and then the piece is handed on or kept, so no byte is stored before it is paid
// for. Returning less than `len` makes libcurl stop.
std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t len = size * n;
  ex->received += len;
  // Counts the bytes that really arrive, which covers answers that announce no length. A body of
  // exactly max_body bytes still passes.
  if (ex->received > ex->max_body) {
    ex->too_large = true;
    return 0;
  }
  if (!ex->room_for(ex->received)) return 0;
  if (ex->handlers->on_body) {
    try {
      if (!ex->handlers->on_body(std::string_view(data, len))) {
        ex->aborted = true;
        return 0;
      }
    } catch (...) {
      // Exceptions must not unwind through libcurl's frames.
      ex->thrown = std::current_exception();
      return 0;
    }
    return len;
  }
  ex->response.body.append(data, len);
  return len;
}

std::string effective_url(CURL* easy, const std::string& fallback) {
  char* url = nullptr;
  // The pointer belongs to the easy handle, so the text is copied into a string here, and this
  // must run before curl_easy_cleanup.
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url && *url) return url;
  return fallback;
}

}  // namespace

// ---- AnswerBudget ---------------------------------------------------------------------

AnswerBudget& AnswerBudget::gateway() {
  // Allocated once and never deleted, so a hold destroyed late in process exit still finds its
  // budget and mutex alive. The other two pools work the same way.
  static AnswerBudget* budget = new AnswerBudget(kGatewayAnswers);
  return *budget;
}
AnswerBudget& AnswerBudget::usage() {
  static AnswerBudget* budget = new AnswerBudget(kUsageAnswers);
  return *budget;
}
AnswerBudget& AnswerBudget::updates() {
  static AnswerBudget* budget = new AnswerBudget(kUpdateAnswers);
  return *budget;
}

std::uint64_t AnswerBudget::in_use() const {
  // Other threads change the counters under this mutex. The answer is a snapshot that may be out
  // of date as soon as the lock is released.
  std::lock_guard lock(mu_);
  return used_;
}

std::size_t AnswerBudget::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

// Raises this hold to `total` bytes, not by `total` bytes. Example with a limit of 100: A holds 60
// and B holds 30. A asks for 80 and waits, as 90 + 20 is over the limit, and working_ drops from 2
// to 1. B then asks for 50, which would bring working_ to 0, so B is refused at once. When B's
// hold is destroyed, 30 bytes come free and A gets its 20. The hold has no lock of its own, so one
// thread at a time may use it.
bool AnswerHold::reserve(std::uint64_t total, std::chrono::steady_clock::time_point deadline) {
  if (total <= held_) return true;
  AnswerBudget& b = *budget_;
  const std::uint64_t more = total - held_;
  std::unique_lock lock(b.mu_);
  // More than the whole pool can never be had, however long the call waits, so it is refused
  // without waiting.
  if (total > b.limit_) return false;
  if (b.used_ + more > b.limit_) {
    // While waiting this hold gives nothing back, so it does not count as working.
    if (held_ > 0) --b.working_;
    ++b.waiting_;
    bool room = false;
    for (;;) {
      // Room is tested before the deadline and the ring check, so a call that wakes late still
      // succeeds if its bytes are free. The test runs again after every wake-up, since another
      // waiter may have taken the bytes first.
      if (b.used_ + more <= b.limit_) {
        room = true;
        break;
      }
      // Every holder waits, this one too: refuse it (it gives its bytes back) rather than
      // wait in a ring. One that holds nothing yet waits for the holders to sort it out.
      if ((b.working_ == 0 && held_ > 0) || std::chrono::steady_clock::now() >= deadline) break;
      b.cv_.wait_until(lock, deadline);
    }
    --b.waiting_;
    // Undoes the step taken before waiting, on success and refusal alike. A refused holder counts
    // as working again because it still has its bytes; this keeps the remaining waiters from
    // giving up as well.
    if (held_ > 0) ++b.working_;
    if (!room) {
      // Refused, this call ends and gives its bytes back: the others now wait for it.
      return false;
    }
  }
  // A hold joins working_ with its first bytes and stays counted once, however often it grows.
  if (held_ == 0) ++b.working_;
  b.used_ += more;
  held_ = total;
  return true;
}

AnswerHold::~AnswerHold() {
  // A hold that never got bytes is in neither counter, so there is nothing to take back.
  if (held_ == 0) return;
  AnswerBudget& b = *budget_;
  {
    std::lock_guard lock(b.mu_);
    b.used_ -= held_;
    --b.working_;
  }
  // Wakes every waiter, as each needs a different amount and the first one woken might still not
  // fit. It also lets a waiting holder notice that working_ has fallen to 0.
  b.cv_.notify_all();
}

// ---- Response -------------------------------------------------------------------------

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii_iequal(h.name, name)) return h.value;
  return std::nullopt;
}

std::optional<std::uint64_t> Response::content_length() const {
  auto v = header("content-length");
  // Nineteen digits at most keep the sum below from overflowing: nineteen nines are about 1.0e19,
  // while 64 bits reach about 1.8e19.
  if (!v || v->empty() || v->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *v) {
    // Signs, spaces and lists such as "5, 5" make the length unknown rather than wrong; the cap in
    // on_write then still applies to what arrives.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    // CR and LF fall in the refused range; either could end the header line early and turn the
    // rest of the value into a header of its own. Bytes from 0x80 up pass, and so does an empty
    // value.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// ---- Proxies --------------------------------------------------------------------------

Proxies Proxies::from(const std::function<std::optional<std::string>(const char*)>& getenv) {
  auto read = [&](const char* upper, const char* lower) -> std::string {
    for (const char* name : {upper, lower}) {
      auto v = getenv(name);
      // A variable that is set but empty counts as unset, so an empty upper-case one does not hide
      // its lower-case twin.
      if (v && !v->empty()) return *v;
    }
    return "";
  };
  Proxies p;
  p.https = read("HTTPS_PROXY", "https_proxy");
  if (p.https.empty()) p.https = read("ALL_PROXY", "all_proxy");
  p.no_proxy = read("NO_PROXY", "no_proxy");
  return p;
}

Proxies Proxies::from_environment() {
  return from([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

// ---- Client ---------------------------------------------------------------------------

// The connection pool, DNS cache and TLS sessions shared by every exchange of a client.
struct Client::Shared {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, so a thread busy with the DNS cache does not hold up
  // one that needs the connections. libcurl gets `this` as its user pointer, so the object must
  // stay at one address; the client keeps it behind a unique_ptr.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Shared() {
    share = curl_share_init();
    // Without a share the client still works: send() then leaves CURLOPT_SHARE unset and each
    // exchange makes its own connection.
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() {
    // The share may be freed just when no easy handle uses it. send() frees its handle before it
    // returns, so the client must outlive every send() running on it.
    if (share) curl_share_cleanup(share);
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }
};

Client::Client(ClientOptions options) : options_(std::move(options)) {
  // Must come before Shared is built below, which already calls into libcurl.
  global_init();
#ifdef QUORVALE_TEST_BUILD
  if (options_.ca_file.empty()) {
    if (const char* ca = std::getenv("QUORVALE_TEST_CA_FILE")) options_.ca_file = ca;
  }
#endif
  shared_ = std::make_unique<Shared>();
}

// Defined here rather than in the header because destroying the unique_ptr needs the full
// definition of Shared.
Client::~Client() = default;

// Checks and set-up come first, then the blocking transfer, then the clean-up, and last the
// verdict. A request that fails the checks yields ErrorKind::Build without touching the network.
Result Client::send(const Request& request, const Handlers& handlers) const {
  auto build_error = [&](std::string detail) { return Error{ErrorKind::Build, false, request.url, std::move(detail)}; };
  for (const auto& h : request.headers) {
    if (!valid_header_name(h.name) || !valid_header_value(h.value)) return build_error("invalid header " + h.name);
  }
  if (!valid_header_value(options_.user_agent)) return build_error("invalid user agent");
  // libcurl takes the URL as a C string, so a NUL inside it would silently cut off the rest.
  if (request.url.find('\0') != std::string::npos) return build_error("invalid URL");

  CURL* easy = curl_easy_init();
  if (!easy) return build_error("cannot create a transfer");

  Exchange ex;
  ex.handlers = &handlers;
  ex.request = &request;
  // Bounds the waits for budget room, which block inside libcurl's callbacks. A client without a
  // time-out gets three minutes for those waits, though its transfer as a whole stays unlimited.
  ex.deadline = std::chrono::steady_clock::now() +
                (options_.total_timeout.count() > 0 ? options_.total_timeout : std::chrono::milliseconds(std::chrono::minutes(3)));
  // A collected body is counted by a hold of its own unless the caller gives one; a
  // streamed body only by the caller's.
  std::shared_ptr<AnswerHold> own_hold;
  if (request.hold) {
    ex.hold = request.hold;
  } else if (!handlers.on_body && options_.answers) {
    own_hold = std::make_shared<AnswerHold>(*options_.answers);
    ex.hold = own_hold.get();
  }
  if (ex.hold) ex.base_held = ex.hold->held();
  ex.easy = easy;
  ex.follow = options_.max_redirects > 0;
  ex.max_body = request.max_body;

  // Custom headers in the caller's order. A header "Name:" with no value tells libcurl
  // to leave out its own header of that name.
  curl_slist* list = nullptr;
  bool has_content_type = false;
  for (const auto& h : request.headers) {
    if (ascii_iequal(h.name, "content-type")) has_content_type = true;
    // To send a header with an empty value, libcurl wants "Name;" and puts "Name:" on the wire;
    // "Name:" here would remove the header instead.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    list = curl_slist_append(list, line.c_str());
  }
  list = curl_slist_append(list, "Expect:");
  // With a body set, libcurl would add its own form content type; this entry suppresses it when
  // the caller named none.
  if (request.body && !has_content_type) list = curl_slist_append(list, "Content-Type:");

  // libcurl writes here until the handle is cleaned up. If it writes nothing, the buffer stays
  // empty and the error text falls back to curl_easy_strerror.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its time-outs, which act on the whole process and do not
  // suit one with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, ex.follow ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  if (!options_.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (options_.total_timeout.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  // Explicit proxy settings keep libcurl from reading the environment on its own.
  curl_easy_setopt(easy, CURLOPT_PROXY, options_.proxies.https.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, options_.proxies.no_proxy.c_str());
#ifdef QUORVALE_TEST_BUILD
  if (!options_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
#endif
  if (shared_->share) curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);

  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.body) {
      // The explicit size lets a body contain NUL bytes. libcurl does not copy the data, so
      // request.body has to stay unchanged until the transfer ends.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    }
    // Setting a body makes libcurl send a POST, so for another method, a PUT for example, this
    // replaces the word in the request line.
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);

  CURLcode rc = curl_easy_perform(easy);

  // The redirect count and the final URL are read from the handle and so must be fetched before it
  // is freed; the header list may go only after the handle that uses it.
  long redirects = 0;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
  std::string url = effective_url(easy, request.url);
  curl_easy_cleanup(easy);
  curl_slist_free_all(list);

  if (ex.thrown) std::rethrow_exception(ex.thrown);
  ex.response.url = url;
  // A stop asked for by on_head shows up as a write error but is a success for the caller.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && ex.stopped_at_head)) {
    if (ex.stopped_at_head) ex.response.body.clear();
    // The room travels with the Response and is given back when its last owner drops it. On every
    // error path own_hold dies with this call instead.
    ex.response.hold = std::move(own_hold);
    return std::move(ex.response);
  }

  Error err;
  err.url = url;
  err.detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  while (!err.detail.empty() && (err.detail.back() == '\n' || err.detail.back() == '\r')) err.detail.pop_back();
  err.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
  // Our own flags are looked at before the result code, because a stop from a callback gives just
  // CURLE_WRITE_ERROR, which says nothing about the reason.
  if (ex.too_large) {
    err.kind = ErrorKind::TooLarge;
    err.detail = "body longer than " + std::to_string(request.max_body) + " bytes";
  } else if (ex.no_room) {
    err.kind = ErrorKind::NoRoom;
    err.detail = "no room for the answer in memory";
  } else if (ex.aborted) {
    err.kind = ErrorKind::Aborted;
  } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
    err.kind = ErrorKind::Redirect;
  } else if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
    // The same code covers a bad scheme in the caller's own URL and one met on the way: if a
    // redirect was followed, or the URL has changed, the redirect is to blame.
    err.kind = redirects > 0 || url != request.url ? ErrorKind::Redirect : ErrorKind::Build;
  } else if (rc == CURLE_URL_MALFORMAT || rc == CURLE_BAD_FUNCTION_ARGUMENT) {
    err.kind = redirects > 0 ? ErrorKind::Redirect : ErrorKind::Build;
  } else if (ex.head_delivered) {
    // Whether the final head had arrived separates a broken body from no answer at all; a time-out
    // can be either, and timed_out marks it in both cases.
    err.kind = ErrorKind::Body;
  } else {
    err.kind = ErrorKind::Send;
  }
  return err;
}

std::string error_text(const Error& error) {
  std::string text;
  switch (error.kind) {
    case ErrorKind::Build: text = "builder error"; break;
    case ErrorKind::Send: text = "error sending request"; break;
    case ErrorKind::Redirect: text = "error following redirect"; break;
    // Four kinds share one text, so a caller that must tell them apart uses error.kind;
    // error.detail is not part of the text.
    case ErrorKind::Body:
    case ErrorKind::Aborted:
    case ErrorKind::TooLarge:
    case ErrorKind::NoRoom: text = "request or response body error"; break;
  }
  if (!error.url.empty()) text += " for url (" + error.url + ")";
  return text;
}

// The phrases are string literals, so the pointer stays valid and is not to be freed. Codes
// outside the table, 306 or 599 for example, give nullptr, which must be checked before building a
// std::string from it.
const char* reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

}  // namespace qv::http
