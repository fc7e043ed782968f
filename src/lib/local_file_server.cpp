#include "lib/local_file_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <libsoup/soup.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "lib/ascii.hpp"
#include "lib/assets.hpp"
#include "lib/invoke_key.hpp"
#include "platform/http.hpp"

namespace qv {

struct LocalFileServer::Request {
  std::string method, target;
  std::optional<std::string> host, origin, range;
};

namespace {

// Bytes read from the file and sent per step: what one connection holds at a time.
constexpr std::size_t kPiece = 64 * 1024;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Equal lengths compared without stopping at the first difference: the time taken says
// nothing about how much of a guessed token was right.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// One of each header that counts: given twice, which one would?
struct HeaderCounts {
  int host = 0, origin = 0, range = 0;
};

// The request line and the headers this server looks at, as libsoup reads them from `head`
// (which ends with its blank line). 0, or the status to refuse a head that is not HTTP/1.x.
int parse_head(const std::string& head, LocalFileServer::Request& r) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  char* method = nullptr;
  char* path = nullptr;
  SoupHTTPVersion version = SOUP_HTTP_1_1;
  int status = static_cast<int>(
      soup_headers_parse_request(head.data(), static_cast<int>(head.size()), headers, &method, &path, &version));
  if (status == SOUP_STATUS_OK) {
    r.method = method;
    r.target = path;
    HeaderCounts counts;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char*, gpointer data) {
          auto* c = static_cast<HeaderCounts*>(data);
          if (ascii_iequal(name, "Host")) ++c->host;
          if (ascii_iequal(name, "Origin")) ++c->origin;
          if (ascii_iequal(name, "Range")) ++c->range;
        },
        &counts);
    const auto one = [&](const char* name) -> std::optional<std::string> {
      const char* v = soup_message_headers_get_one(headers, name);
      return v ? std::optional<std::string>(v) : std::nullopt;
    };
    if (r.target.empty() || r.target[0] != '/' || counts.host > 1 || counts.origin > 1 || counts.range > 1) {
      status = 400;
    } else {
      status = 0;
      r.host = one("Host");
      r.origin = one("Origin");
      r.range = one("Range");
    }
  } else if (status < 400) {
    status = 400;
  }
  g_free(method);
  g_free(path);
  soup_message_headers_unref(headers);
  return status;
}

const char* reason_text(int status) {
  const char* phrase = http::reason_phrase(status);
  return phrase ? phrase : (status < 400 ? "OK" : "Error");
}

// The status line and headers; Content-Length is the body's unless the headers give it.
std::string head_text(const HttpResponse& r) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_text(r.status) + "\r\n";
  if (!r.content_type.empty()) out += "Content-Type: " + r.content_type + "\r\n";
  bool has_length = false;
  for (const auto& [k, v] : r.headers) {
    out += k + ": " + v + "\r\n";
    has_length = has_length || ascii_iequal(k, "Content-Length");
  }
  if (!has_length) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  // Files change under the same address; the engine keeps no copy of them.
  out += "Cache-Control: no-store\r\nVary: Origin\r\nConnection: close\r\n\r\n";
  return out;
}

HttpResponse refusal(int status, std::string text) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.body = std::move(text);
  return r;
}

// A short refusal from the waiting thread, which never blocks on a client: the answer fits in
// a fresh socket's buffer, and is dropped if it does not. Closes `fd`.
void answer_now(int fd, const HttpResponse& r, bool with_body = true) {
  std::string out = head_text(r);
  if (with_body) out += r.body;
  (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Makes the close of `fd` reset the connection: bytes its client never took are dropped at
// once instead of staying in the kernel for a client that may never take them.
void drop_unsent_at_close(int fd) {
  const linger now{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

}  // namespace

LocalFileServer::LocalFileServer(std::vector<std::string> origins, Limits limits)
    : origins_(std::move(origins)), limits_(limits), token_(hex(system_random_bytes(16))) {
  if (origins_.empty()) throw std::runtime_error("local file server: no page origin");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("local file server: socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 256) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(listen_fd_);
    throw std::runtime_error(std::string("local file server: ") + std::strerror(err));
  }
  // A connection is handed over once its first bytes have come (or, silent, when the kernel gives
  // up holding it: it counts the time in handshake retries, so 10 s hold it about 15 s): the head
  // a real client sends with its first packet is there to be read the moment it is taken.
  const int hold_s = static_cast<int>(std::max<std::chrono::seconds::rep>(
      1, std::chrono::ceil<std::chrono::seconds>(limits_.head_time).count()));
  if (::setsockopt(listen_fd_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &hold_s, sizeof hold_s) != 0) {
    const int err = errno;
    ::close(listen_fd_);
    throw std::runtime_error(std::string("local file server: deferred accept: ") + std::strerror(err));
  }
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    const int err = errno;
    ::close(listen_fd_);
    throw std::runtime_error(std::string("local file server: eventfd: ") + std::strerror(err));
  }
  port_ = ntohs(addr.sin_port);
  host_ = "127.0.0.1:" + std::to_string(port_);
  base_url_ = "http://" + host_ + "/" + token_ + "/";
  waiter_ = std::thread([this] { wait_loop(); });
}

LocalFileServer::~LocalFileServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    stopped_.notify_all();
    for (const auto& entry : serving_) ::shutdown(entry.first, SHUT_RDWR);  // wakes a thread waiting on it
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  waiter_.join();
  {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait(lock, [this] { return serving_.empty(); });
  }
  ::close(listen_fd_);
  ::close(wake_fd_);
}

void LocalFileServer::wait_loop() {
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    int fd;
    Clock::time_point since, deadline;
    std::string head;
  };
  // Oldest first, so also by deadline and by the end of the grace. Those whose grace is over are
  // the front `held` of them, at most max_waiting; the others are still within it.
  std::deque<Waiting> waiting;
  std::size_t held = 0;
  std::vector<pollfd> fds;
  for (;;) {
    // Past as many new connections as may wait, the others stay in the kernel's queue until the
    // oldest grace is over: a burst costs a moment, never a refusal.
    const bool take_new = waiting.size() - held < limits_.max_waiting;
    fds.assign({{wake_fd_, POLLIN, 0}, {take_new ? listen_fd_ : -1, POLLIN, 0}});
    for (const auto& w : waiting) fds.push_back({w.fd, POLLIN, 0});
    int timeout = -1;
    if (!waiting.empty()) {
      auto next = waiting.front().deadline;
      if (held < waiting.size()) next = std::min(next, waiting[held].since + limits_.head_grace);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
      timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    const auto now = Clock::now();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      bool gone = fds[i + 2].revents && take_head(w.fd, w.head);
      // The whole head, not each read, has a deadline: one byte at a time gains nothing.
      if (!gone && now >= w.deadline) {
        answer_now(w.fd, refusal(408, "request head too slow"));
        gone = true;
      }
      if (gone) continue;
      if (kept != i) waiting[kept] = std::move(w);
      ++kept;
    }
    waiting.resize(kept);
    // A real client's head comes within moments of its connection (the kernel may hand one over
    // before its bytes: past its queue's length, by SYN cookies). Once a connection's grace is
    // over without it, it may be let go, the oldest first, to keep at most max_waiting: no number
    // of connections that never send a head, or only part of one, keeps a new one out.
    held = 0;
    while (held < waiting.size() && now - waiting[held].since >= limits_.head_grace) ++held;
    for (; held > limits_.max_waiting; --held) {
      ::close(waiting.front().fd);
      waiting.pop_front();
    }
    if (!take_new || !fds[1].revents) continue;
    while (waiting.size() - held < limits_.max_waiting) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: the oldest past its grace makes room, else a short pause.
          if (held > 0) {
            ::close(waiting.front().fd);
            waiting.pop_front();
            --held;
            continue;
          }
          ::poll(nullptr, 0, 50);
        }
        break;
      }
      // A head that came whole with the connection is dealt with at once.
      std::string head;
      if (take_head(fd, head)) continue;
      const auto since = Clock::now();
      waiting.push_back({fd, since, since + limits_.head_time, std::move(head)});
    }
  }
  for (const auto& w : waiting) ::close(w.fd);
}

bool LocalFileServer::take_head(int fd, std::string& head) {
  for (;;) {
    char chunk[4096];
    const std::size_t room = kMaxHead - head.size();
    const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, room), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) {
      ::close(fd);
      return true;
    }
    const std::size_t scan_from = head.size() >= 3 ? head.size() - 3 : 0;
    head.append(chunk, static_cast<std::size_t>(n));
    const auto end = head.find("\r\n\r\n", scan_from);
    if (end != std::string::npos) {
      head.resize(end + 4);
      dispatch(fd, head);
      return true;
    }
    if (head.size() >= kMaxHead) {
      answer_now(fd, refusal(400, "request head too large"));
      return true;
    }
  }
}

void LocalFileServer::dispatch(int fd, const std::string& text) {
  Request r;
  if (int status = parse_head(text, r)) {
    answer_now(fd, refusal(status, "malformed request"));
    return;
  }
  const bool with_body = r.method != "HEAD";
  // "/<token>/<encoded path>": nothing is looked at before the token has matched.
  std::string_view target = r.target;
  const auto slash = target.find('/', 1);
  if (slash == std::string_view::npos || !same_secret(target.substr(1, slash - 1), token_)) {
    answer_now(fd, refusal(404, "not found"), with_body);
    return;
  }
  // Another name for this address is a page elsewhere that had it resolve to loopback.
  if (!r.host || !ascii_iequal(*r.host, host_)) {
    answer_now(fd, refusal(421, "misdirected request"), with_body);
    return;
  }
  std::unique_lock<std::mutex> lock(mu_);
  if (stopping_) {
    ::close(fd);
    return;
  }
  if (serving_.size() - let_go_ >= limits_.max_serving && !let_go_longest_stalled()) {
    lock.unlock();
    answer_now(fd, refusal(503, "too many connections"), with_body);
    return;
  }
  serving_.emplace(fd, Serving{});
  lock.unlock();
  // The socket stays non-blocking: a client that stops reading is waited for with a deadline.
  if (limits_.send_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &limits_.send_buffer, sizeof limits_.send_buffer);
  const auto done = [this, fd] {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = serving_.find(fd);
    if (it->second.let_go) --let_go_;
    serving_.erase(it);
    ::close(fd);
    idle_.notify_all();  // under the lock: the destructor may be waiting to free it
  };
  try {
    std::thread([this, fd, r = std::move(r), done] {
      serve(fd, r);
      done();
    }).detach();
  } catch (const std::system_error&) {
    done();  // no thread to be had: this client is let go, the server goes on
  }
}

std::size_t LocalFileServer::stalled() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t n = 0;
  for (const auto& [fd, c] : serving_) n += !c.let_go && c.stalled_since != std::chrono::steady_clock::time_point{};
  return n;
}

bool LocalFileServer::let_go_longest_stalled() {
  auto longest = serving_.end();
  for (auto it = serving_.begin(); it != serving_.end(); ++it) {
    const Serving& c = it->second;
    if (c.let_go || c.stalled_since == std::chrono::steady_clock::time_point{}) continue;
    if (longest == serving_.end() || c.stalled_since < longest->second.stalled_since) longest = it;
  }
  if (longest == serving_.end()) return false;
  longest->second.let_go = true;
  ++let_go_;
  drop_unsent_at_close(longest->first);
  ::shutdown(longest->first, SHUT_RDWR);  // its thread's wait ends, and with it the answer
  return true;
}

bool LocalFileServer::send_all(int fd, const char* data, std::size_t size, std::chrono::steady_clock::time_point& taken_at) {
  using Clock = std::chrono::steady_clock;
  bool waiting = false;
  // While it waits for its client, a connection may be let go to make room; the one whose
  // client took bytes longest ago goes first.
  const auto note = [&](bool now_waiting) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = serving_.find(fd); it != serving_.end())
      it->second.stalled_since = now_waiting ? taken_at : Clock::time_point{};
    waiting = now_waiting;
  };
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      taken_at = Clock::now();
      if (waiting) note(false);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(taken_at + limits_.send_time - Clock::now()).count();
    if (left <= 0) {
      drop_unsent_at_close(fd);
      return false;
    }
    if (!waiting) note(true);
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<decltype(left)>(left, 60000)));
    if (ready < 0 && errno != EINTR) return false;
    // No room made all that time: what the kernel may find for a last send is not the client
    // reading.
    if (ready == 0 && left <= 60000) {
      drop_unsent_at_close(fd);
      return false;
    }
  }
  if (waiting) note(false);
  return true;
}

void LocalFileServer::answer(int fd, const HttpResponse& r, bool with_body) {
  std::string out = head_text(r);
  if (with_body) out += r.body;
  auto taken_at = std::chrono::steady_clock::now();
  send_all(fd, out.data(), out.size(), taken_at);
}

bool LocalFileServer::sleep_until(std::chrono::steady_clock::time_point when) {
  std::unique_lock<std::mutex> lock(mu_);
  return !stopped_.wait_until(lock, when, [this] { return stopping_; });
}

void LocalFileServer::serve(int fd, const Request& r) {
  std::string origin = origins_.front();
  if (r.origin) {
    bool known = false;
    for (const auto& o : origins_) known = known || *r.origin == o;
    if (!known) {
      answer(fd, refusal(403, "not an application page"), r.method != "HEAD");
      return;
    }
    origin = *r.origin;
  }
  if (r.method == "OPTIONS") {
    HttpResponse a = refusal(204, "");
    a.content_type.clear();
    a.headers = {{"Access-Control-Allow-Origin", origin},
                 {"Access-Control-Allow-Methods", "GET, HEAD"},
                 {"Access-Control-Allow-Headers", "Range"},
                 {"Access-Control-Max-Age", "600"}};
    answer(fd, a, false);
    return;
  }
  const bool with_body = r.method == "GET";
  if (!with_body && r.method != "HEAD") {
    HttpResponse a = refusal(405, "method not allowed");
    a.headers.emplace_back("Allow", "GET, HEAD, OPTIONS");
    answer(fd, a, true);
    return;
  }
  const std::string_view target = r.target;
  LocalFile file = open_local_file(target.substr(target.find('/', 1)), r.range.value_or(""), origin);
  if (!file.file.valid()) {
    answer(fd, file.head, with_body);
    return;
  }
  if (auto copy = pictures_.answer(file.file.get(), target, origin)) {
    answer(fd, *copy, with_body);
    return;
  }
  const std::string out = head_text(file.head);
  auto taken_at = std::chrono::steady_clock::now();  // when the client last took bytes
  if (!send_all(fd, out.data(), out.size(), taken_at) || !with_body) return;
  using Clock = std::chrono::steady_clock;
  std::vector<char> piece(kPiece);
  std::uint64_t offset = file.offset, left = file.length, sent = 0;
  // Where pacing began, and how much had been sent by then.
  Clock::time_point paced_from{};
  std::uint64_t sent_before_pacing = 0;
  while (left > 0) {
    const std::size_t want = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
    const ssize_t n = ::pread(file.file.get(), piece.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // failed or cut short meanwhile: the closed connection says so
    if (!send_all(fd, piece.data(), static_cast<std::size_t>(n), taken_at)) return;
    offset += static_cast<std::uint64_t>(n);
    left -= static_cast<std::uint64_t>(n);
    sent += static_cast<std::uint64_t>(n);
    if (limits_.paced_rate == 0 || sent <= limits_.unpaced_bytes || left == 0) continue;
    if (paced_from == Clock::time_point{}) {
      paced_from = Clock::now();
      sent_before_pacing = sent;
      continue;
    }
    const auto due = paced_from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                      static_cast<double>(sent - sent_before_pacing) / static_cast<double>(limits_.paced_rate)));
    if (!sleep_until(due)) return;
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace qv

