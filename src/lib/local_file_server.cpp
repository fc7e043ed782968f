#include "lib/local_file_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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

namespace {

// Bytes read from the file and sent per step: what one connection holds at a time.
constexpr std::size_t kPiece = 64 * 1024;
// Past a first burst, files leave at this rate at most, all connections together. The engine
// takes in whatever arrives, whether the page reads it or not, and copies every piece on the
// page's main thread; at loopback speed it falls behind, gathers tens of MiB and then holds
// that thread for hundreds of ms at a time while it hands them over.
constexpr double kPaceBytesPerSecond = 8.0 * 1024 * 1024;
constexpr double kBurstBytes = 8.0 * 1024 * 1024;
// A client gets this long to send its request head; a silent one frees its thread.
constexpr int kHeadSeconds = 10;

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

bool is_tchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

struct RequestHead {
  std::string method, target;
  std::optional<std::string> origin, range;
};

// The request line and the headers this server looks at; nullopt when the head is not
// well-formed HTTP/1.x.
std::optional<RequestHead> parse_head(std::string_view head) {
  RequestHead r;
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
  std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                   version = line.substr(sp2 + 1);
  if (method.empty() || target.empty() || target[0] != '/' || (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return std::nullopt;
  for (char c : method)
    if (!is_tchar(c)) return std::nullopt;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  r.method = method;
  r.target = target;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (field.empty()) continue;
    auto colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = field.substr(0, colon), value = field.substr(colon + 1);
    for (char c : name)
      if (!is_tchar(c)) return std::nullopt;  // also a folded line, which starts with a space
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    for (auto [key, slot] : {std::pair{"Origin", &r.origin}, std::pair{"Range", &r.range}}) {
      if (!ascii_iequal(name, key)) continue;
      if (slot->has_value()) return std::nullopt;  // given twice: which one would count?
      *slot = std::string(value);
    }
  }
  return r;
}

const char* reason_text(int status) {
  const char* phrase = http::reason_phrase(status);
  return phrase ? phrase : (status < 400 ? "OK" : "Error");
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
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

void answer(int fd, const HttpResponse& r, bool with_body) {
  std::string out = head_text(r);
  if (with_body) out += r.body;
  send_all(fd, out.data(), out.size());
}

// Reads up to the blank line that ends the head. Nullopt when the client went away or was
// silent too long; "too long" sets `oversized`.
std::optional<std::string> read_head(int fd, bool& oversized) {
  std::string buf;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    std::size_t scan_from = buf.size() >= 3 ? buf.size() - 3 : 0;
    buf.append(chunk, static_cast<std::size_t>(n));
    auto end = buf.find("\r\n\r\n", scan_from);
    if (end != std::string::npos && end + 4 <= LocalFileServer::kMaxHead) {
      buf.resize(end);
      return buf;
    }
    if (buf.size() >= LocalFileServer::kMaxHead) {
      oversized = true;
      return std::nullopt;
    }
  }
}

}  // namespace

LocalFileServer::LocalFileServer(std::vector<std::string> origins, std::size_t max_connections)
    : origins_(std::move(origins)), max_connections_(max_connections), token_(hex(system_random_bytes(16))) {
  if (origins_.empty()) throw std::runtime_error("local file server: no page origin");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("local file server: socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(listen_fd_);
    throw std::runtime_error(std::string("local file server: ") + std::strerror(err));
  }
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    const int err = errno;
    ::close(listen_fd_);
    throw std::runtime_error(std::string("local file server: eventfd: ") + std::strerror(err));
  }
  port_ = ntohs(addr.sin_port);
  base_url_ = "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/";
  acceptor_ = std::thread([this] { accept_loop(); });
}

LocalFileServer::~LocalFileServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    paced_.notify_all();
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);  // wakes a thread blocked on it
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  acceptor_.join();
  {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait(lock, [this] { return open_.empty(); });
  }
  ::close(listen_fd_);
  ::close(wake_fd_);
}

void LocalFileServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::poll(nullptr, 0, 50);
      continue;
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    if (open_.size() >= max_connections_) {
      lock.unlock();
      // Full: said at once, without waiting on this client.
      std::string out = head_text(refusal(503, "too many connections"));
      (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    open_.insert(fd);
    lock.unlock();
    try {
      std::thread([this, fd] {
        serve(fd);
        std::lock_guard<std::mutex> done(mu_);
        open_.erase(fd);
        ::close(fd);
        idle_.notify_all();  // under the lock: the destructor may be waiting to free it
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: this client is let go, the server goes on.
      std::lock_guard<std::mutex> done(mu_);
      open_.erase(fd);
      ::close(fd);
      idle_.notify_all();
    }
  }
}

bool LocalFileServer::pace(std::size_t bytes) {
  using std::chrono::duration;
  using Clock = std::chrono::steady_clock;
  const auto span = [](double b) { return std::chrono::duration_cast<Clock::duration>(duration<double>(b / kPaceBytesPerSecond)); };
  std::unique_lock<std::mutex> lock(mu_);
  // The time at which everything reserved so far has left at the paced rate; up to a burst
  // of it may leave early.
  paced_until_ = std::max(paced_until_, Clock::now()) + span(static_cast<double>(bytes));
  return !paced_.wait_until(lock, paced_until_ - span(kBurstBytes), [this] { return stopping_; });
}

void LocalFileServer::serve(int fd) {
  timeval limit{kHeadSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  bool oversized = false;
  std::optional<std::string> text = read_head(fd, oversized);
  if (!text) {
    if (oversized) answer(fd, refusal(400, "request head too large"), true);
    return;
  }
  std::optional<RequestHead> head = parse_head(*text);
  if (!head) {
    answer(fd, refusal(400, "malformed request"), true);
    return;
  }
  // "/<token>/<encoded path>": nothing is looked at before the token has matched.
  std::string_view target = head->target;
  auto slash = target.find('/', 1);
  if (slash == std::string_view::npos || !same_secret(target.substr(1, slash - 1), token_)) {
    answer(fd, refusal(404, "not found"), head->method != "HEAD");
    return;
  }
  std::string origin = origins_.front();
  if (head->origin) {
    bool known = false;
    for (const auto& o : origins_) known = known || *head->origin == o;
    if (!known) {
      answer(fd, refusal(403, "not an application page"), head->method != "HEAD");
      return;
    }
    origin = *head->origin;
  }
  if (head->method == "OPTIONS") {
    HttpResponse r = refusal(204, "");
    r.content_type.clear();
    r.headers = {{"Access-Control-Allow-Origin", origin},
                 {"Access-Control-Allow-Methods", "GET, HEAD"},
                 {"Access-Control-Allow-Headers", "Range"},
                 {"Access-Control-Max-Age", "600"}};
    answer(fd, r, false);
    return;
  }
  const bool with_body = head->method == "GET";
  if (!with_body && head->method != "HEAD") {
    HttpResponse r = refusal(405, "method not allowed");
    r.headers.emplace_back("Allow", "GET, HEAD, OPTIONS");
    answer(fd, r, true);
    return;
  }
  LocalFile file = open_local_file(target.substr(slash), head->range.value_or(""), origin);
  if (!file.file.valid()) {
    answer(fd, file.head, with_body);
    return;
  }
  const std::string out = head_text(file.head);
  if (!send_all(fd, out.data(), out.size()) || !with_body) return;
  std::vector<char> piece(kPiece);
  std::uint64_t offset = file.offset, left = file.length;
  while (left > 0) {
    const std::size_t want = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
    const ssize_t n = ::pread(file.file.get(), piece.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // failed or cut short meanwhile: the closed connection says so
    if (!pace(static_cast<std::size_t>(n)) || !send_all(fd, piece.data(), static_cast<std::size_t>(n))) return;
    offset += static_cast<std::uint64_t>(n);
    left -= static_cast<std::uint64_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace qv
