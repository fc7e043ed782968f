#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/local_file_server.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Sends `request` as it stands and reads the answer until the server closes.
std::string exchange(std::uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

struct Answer {
  int status = 0;
  std::string head, body;
  std::string header(const std::string& name) const {
    auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

Answer parse(const std::string& raw) {
  Answer a;
  auto end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
  a.status = std::stoi(raw.substr(9, 3));
  a.head = raw.substr(0, end + 2);
  a.body = raw.substr(end + 4);
  return a;
}

std::string encode(const std::string& path) {
  std::string out;
  char hex[4];
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("qv-lfs-" + std::to_string(::getpid()));
  std::string content;
  fs::path file;
  LocalFileServer server;
  std::string base_path;  // "/<token>/"
  explicit Fixture(LocalFileServer::Limits limits = {})
      : server({"quorvale://localhost", "http://127.0.0.1:1420"}, limits) {
    fs::create_directories(dir);
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
    file = dir / "a clip #1.mp4";
    std::ofstream(file, std::ios::binary) << content;
    const std::string& base = server.base_url();
    base_path = base.substr(base.find('/', std::strlen("http://")));
  }
  ~Fixture() { fs::remove_all(dir); }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
  std::string get(const std::string& target, const std::string& headers = "", const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + headers + "\r\n";
  }
  // Without a Host header.
  std::string bare(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
  }
  // The app's own kind of request: ten bytes by range, answered 206.
  Answer own_range() {
    return parse(exchange(server.port(), get(base_path + encode(file.string()), "Range: bytes=0-9\r\n")));
  }
};

TEST(LocalFileServer, ServesOnlyWithTheTokenAndOnlyToTheAppsPages) {
  Fixture f;
  ASSERT_EQ(f.server.base_url().rfind("http://127.0.0.1:" + std::to_string(f.server.port()) + "/", 0), 0u);
  const std::string token = f.base_path.substr(1, f.base_path.size() - 2);
  EXPECT_EQ(token.size(), 32u);  // 128 bits in hex
  const std::string enc = encode(f.file.string());
  std::string wrong = token;
  wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
  const std::string big(LocalFileServer::kMaxHead, 'x');
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string body;           // expected exactly when not empty
    std::string content_range;  // expected exactly when not empty
    std::string allow_origin;   // "-": none given
  } cases[] = {
      {"whole file", f.get(f.base_path + enc), 200, f.content, "", "quorvale://localhost"},
      {"range", f.get(f.base_path + enc, "Range: bytes=10-13\r\nOrigin: quorvale://localhost\r\n"), 206,
       f.content.substr(10, 4), "bytes 10-13/1000", "quorvale://localhost"},
      {"open range", f.get(f.base_path + enc, "range: bytes=995-\r\n"), 206, f.content.substr(995),
       "bytes 995-999/1000", ""},
      {"dev server page", f.get(f.base_path + enc, "Origin: http://127.0.0.1:1420\r\nRange: bytes=0-0\r\n"), 206, "a",
       "", "http://127.0.0.1:1420"},
      {"range past the end", f.get(f.base_path + enc, "Range: bytes=1000-\r\n"), 416, "", "bytes */1000", ""},
      {"no such file", f.get(f.base_path + encode((f.dir / "none").string())), 404, "", "", ""},
      {"a folder", f.get(f.base_path + encode(f.dir.string())), 404, "", "", ""},
      {"not absolute", f.get(f.base_path + "relative"), 400, "", "", ""},
      {"no token", f.get("/" + enc), 404, "not found", "", "-"},
      {"wrong token", f.get("/" + wrong + "/" + enc), 404, "not found", "", "-"},
      {"token as the path", f.get("/" + token), 404, "not found", "", "-"},
      {"token prefix", f.get("/" + token.substr(0, 31) + "/" + enc), 404, "not found", "", "-"},
      {"other page's origin", f.get(f.base_path + enc, "Origin: http://evil.example\r\n"), 403, "", "", "-"},
      {"null origin", f.get(f.base_path + enc, "Origin: null\r\n"), 403, "", "", "-"},
      {"other method", f.get(f.base_path + enc, "", "DELETE"), 405, "", "", ""},
      {"preflight", f.get(f.base_path + enc, "Origin: quorvale://localhost\r\n", "OPTIONS"), 204, "", "",
       "quorvale://localhost"},
      {"head", f.get(f.base_path + enc, "", "HEAD"), 200, "", "", ""},
      {"malformed request line", "GET " + f.base_path + enc + "\r\n\r\n", 400, "malformed request", "", ""},
      {"bad version", "GET " + f.base_path + enc + " HTTP/9\r\n\r\n", 400, "malformed request", "", ""},
      // A folded line joins the one before it, here the Host.
      {"folded header", f.get(f.base_path + enc, " folded: x\r\n"), 421, "misdirected request", "", ""},
      {"NUL in the request line", "GET " + f.base_path + std::string(1, '\0') + enc + " HTTP/1.1\r\n\r\n", 400,
       "malformed request", "", ""},
      {"two ranges headers", f.get(f.base_path + enc, "Range: bytes=0-1\r\nRange: bytes=5-6\r\n"), 400,
       "malformed request", "", ""},
      {"no Host", f.bare(f.base_path + enc), 421, "misdirected request", "", "-"},
      {"another Host", f.bare(f.base_path + enc, "Host: evil.example:" + std::to_string(f.server.port()) + "\r\n"), 421,
       "misdirected request", "", "-"},
      {"Host without the port", f.bare(f.base_path + enc, "Host: 127.0.0.1\r\n"), 421, "", "", "-"},
      {"two Host headers", f.get(f.base_path + enc, "Host: " + f.host() + "\r\n"), 400, "malformed request", "", ""},
      {"no token, no Host", f.bare("/" + enc), 404, "not found", "", "-"},
      {"oversized head", f.get(f.base_path + enc, "X-Big: " + big + "\r\n"), 400, "request head too large", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = parse(exchange(f.server.port(), c.request));
    EXPECT_EQ(a.status, c.status) << a.head;
    if (!c.body.empty()) {
      EXPECT_EQ(a.body, c.body);
    }
    if (!c.content_range.empty()) {
      EXPECT_EQ(a.header("Content-Range"), c.content_range);
    }
    if (!c.allow_origin.empty()) {
      EXPECT_EQ(a.header("Access-Control-Allow-Origin"), c.allow_origin == "-" ? "" : c.allow_origin);
    }
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(a.header("Content-Length"), std::to_string(c.status == 206 ? c.body.size() : f.content.size()));
      EXPECT_EQ(a.header("Content-Type"), "video/mp4");
      EXPECT_EQ(a.header("Cache-Control"), "no-store");
    }
  }
  // Refused before the file was looked at: a wrong token tells nothing about the path.
  Answer missing = parse(exchange(f.server.port(), f.get("/" + wrong + "/" + encode((f.dir / "none").string()))));
  EXPECT_EQ(missing.body, "not found");
  // The preflight allows the Range header for reads.
  Answer pre = parse(exchange(f.server.port(), f.get(f.base_path + enc, "Origin: quorvale://localhost\r\n", "OPTIONS")));
  EXPECT_EQ(pre.header("Access-Control-Allow-Headers"), "Range");
  EXPECT_EQ(pre.header("Access-Control-Allow-Methods"), "GET, HEAD");
}

TEST(LocalFileServer, AClientThatStopsReadingHoldsUpNoOther) {
  Fixture f;
  // A file far larger than what the socket buffers hold.
  const fs::path large = f.dir / "large.bin";
  std::ofstream(large, std::ios::binary).close();
  fs::resize_file(large, 256u << 20);
  const std::string enc_large = encode(large.string());
  // Readers that ask for the large file and then read nothing more.
  int stuck[4];
  for (int& fd : stuck) {
    fd = connect_to(f.server.port());
    const std::string req = f.get(f.base_path + enc_large);
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char first[16];
    ASSERT_GT(::recv(fd, first, sizeof first, 0), 0);  // it is being served
  }
  // And one that never finishes its head.
  int silent = connect_to(f.server.port());
  ASSERT_GT(::send(silent, "GET /", 5, MSG_NOSIGNAL), 0);

  const auto t0 = std::chrono::steady_clock::now();
  Answer a = parse(exchange(f.server.port(), f.get(f.base_path + encode(f.file.string()), "Range: bytes=0-9\r\n")));
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(a.body, f.content.substr(0, 10));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  for (int fd : stuck) ::close(fd);
  ::close(silent);
}

// Reads until the server closes.
std::string rest_of(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Waits for `done`, at most a minute; answers whether it came.
template <class F>
bool wait_for(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    ::poll(nullptr, 0, 10);
  }
  return true;
}

TEST(LocalFileServer, NoOtherLocalConnectionKeepsTheAppsRequestsFromBeingServed) {
  LocalFileServer::Limits limits;
  limits.max_serving = 2;
  // Far fewer than the flood below keeps open: the app's own connections, which send their
  // head in one piece, never wait among them.
  limits.max_waiting = 8;
  limits.head_time = std::chrono::milliseconds(1500);
  Fixture f(limits);
  // A head sent one byte at a time never comes whole: however busy it keeps the socket, the
  // connection is answered 408 and closed once the head's time is up; so is a silent one.
  int slow = connect_to(f.server.port()), silent = connect_to(f.server.port());
  std::string slow_answer;
  std::thread trickle([&] {
    const std::string start = "GET " + f.base_path + encode(f.file.string()) + " HTTP/1.1\r\nX-Slow: ";
    ASSERT_GT(::send(slow, start.data(), start.size(), MSG_NOSIGNAL), 0);
    // Until the server answers; a server that never does fails the test rather than hang it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (pollfd p{slow, POLLIN, 0}; ::poll(&p, 1, 20) == 0 && std::chrono::steady_clock::now() < give_up;)
      ::send(slow, "a", 1, MSG_NOSIGNAL);
    slow_answer = rest_of(slow);
  });
  for (int i = 0; i < 3; ++i) {
    Answer a = f.own_range();
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body, f.content.substr(0, 10));
  }
  trickle.join();
  EXPECT_EQ(parse(slow_answer).status, 408) << slow_answer;
  EXPECT_EQ(parse(rest_of(silent)).status, 408);
  ::close(slow);
  ::close(silent);

  // Far more connections than may wait, made anew as soon as they are let go: silent ones and
  // complete requests without the token.
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    std::deque<int> open;
    while (!stop) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(f.server.port());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && open.size() % 3 == 0) {
        const std::string req = f.bare("/", "Host: " + f.host() + "\r\n");
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      }
      open.push_back(fd);
      if (open.size() > 150) {
        ::close(open.front());
        open.pop_front();
      }
      ::poll(nullptr, 0, 2);
    }
    for (int fd : open) ::close(fd);
  });
  for (int i = 0; i < 5; ++i) {
    Answer a = f.own_range();
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body, f.content.substr(0, 10));
  }
  // A request without the token is answered at once, whatever else is going on.
  EXPECT_EQ(parse(exchange(f.server.port(), f.get("/" + encode(f.file.string())))).status, 404);
  stop = true;
  flood.join();

  // The race itself, held open: the app's connection is made, then more connections than may
  // wait arrive with part of a head before its head is sent. The first of them is let go once
  // the ninth has outstayed its grace (none here); the app's request, sent after that, is still
  // served.
  LocalFileServer::Limits queue;
  queue.max_waiting = 8;
  queue.head_grace = std::chrono::milliseconds(0);
  Fixture g(queue);
  const int own = connect_to(g.server.port());
  std::vector<int> others;
  for (int i = 0; i < 10; ++i) {
    others.push_back(connect_to(g.server.port()));
    ASSERT_EQ(::send(others.back(), "G", 1, MSG_NOSIGNAL), 1);
  }
  EXPECT_TRUE(wait_for([&] {
    pollfd p{others.front(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  })) << "the first of them let go";
  const std::string req = g.get(g.base_path + encode(g.file.string()), "Range: bytes=0-9\r\n");
  ::send(own, req.data(), req.size(), MSG_NOSIGNAL);
  Answer a = parse(rest_of(own));
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(a.body, g.content.substr(0, 10));
  ::close(own);
  for (int fd : others) ::close(fd);

  // The kernel hands a connection over before its head has come (past its queue's length, by
  // SYN cookies; here its first byte comes alone). Within its grace, newer connections past the
  // cap neither push it out nor are refused: those past as many as may be within it wait in the
  // kernel's queue. Its head, come at last, is served.
  queue.head_grace = std::chrono::minutes(10);
  queue.head_time = std::chrono::minutes(10);
  Fixture y(queue);
  const int early = connect_to(y.server.port());
  ASSERT_EQ(::send(early, "G", 1, MSG_NOSIGNAL), 1);
  std::vector<int> newer;
  for (int i = 0; i < 10; ++i) {
    newer.push_back(connect_to(y.server.port()));
    ASSERT_EQ(::send(newer.back(), "G", 1, MSG_NOSIGNAL), 1);
  }
  const std::string rest = y.get(y.base_path + encode(y.file.string()), "Range: bytes=0-9\r\n").substr(1);
  ASSERT_EQ(::send(early, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  a = parse(rest_of(early));
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(a.body, y.content.substr(0, 10));
  for (int i = 0; i < 10; ++i) {
    pollfd p{newer[static_cast<std::size_t>(i)], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "still waiting: " << i;
  }
  ::close(early);
  for (int fd : newer) ::close(fd);
}

// A connection to the server begun without waiting for it to be made.
int start_connection(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

TEST(LocalFileServer, TheAppsRequestsAreServedWhileOtherProgramsHoldConnectionsWithoutAHead) {
  Fixture f;  // the real limits
  constexpr std::size_t kEach = 300;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> silent_made{0}, young_made{0};
  // Connections that never send a byte, each made anew once the server ends it.
  std::thread silent([&] {
    std::vector<pollfd> fds;
    for (std::size_t i = 0; i < kEach; ++i) fds.push_back({start_connection(f.server.port()), POLLIN | POLLRDHUP, 0});
    silent_made += kEach;
    while (!stop) {
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (pollfd& p : fds) {
        if (!p.revents) continue;
        ::close(p.fd);
        p = {start_connection(f.server.port()), POLLIN | POLLRDHUP, 0};
        ++silent_made;
      }
    }
    for (const pollfd& p : fds) ::close(p.fd);
  });
  // Connections that send half a head as soon as they are made and end 0.3 s after they began,
  // each made anew at once.
  std::thread young([&] {
    using Clock = std::chrono::steady_clock;
    struct Young {
      int fd;
      Clock::time_point ends;
      bool sent;
    };
    std::deque<Young> open;
    const std::string half = "GET " + f.base_path + " HTT";
    const auto begin = [&] { open.push_back({start_connection(f.server.port()), Clock::now() + std::chrono::milliseconds(300), false}); };
    for (std::size_t i = 0; i < kEach; ++i) begin();
    while (!stop) {
      std::vector<pollfd> fds;
      for (const Young& y : open) fds.push_back({y.fd, static_cast<short>(y.sent ? 0 : POLLOUT), 0});
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(open.front().ends - Clock::now()).count();
      ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<decltype(left)>(left, 0, 50)));
      for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i].sent || !(fds[i].revents & POLLOUT)) continue;
        (void)!::send(open[i].fd, half.data(), half.size(), MSG_NOSIGNAL);
        open[i].sent = true;
      }
      while (open.front().ends <= Clock::now()) {
        ::close(open.front().fd);
        open.pop_front();
        begin();
        ++young_made;
      }
    }
    for (const Young& y : open) ::close(y.fd);
  });
  // Once all are made and the young ones have been made anew twice, the app asks for its files
  // one after another.
  ASSERT_TRUE(wait_for([&] { return silent_made >= kEach && young_made >= 2 * kEach; }));
  int served = 0;
  for (int i = 0; i < 40; ++i) {
    Answer a = f.own_range();
    served += a.status == 206 && a.body == f.content.substr(0, 10);
  }
  stop = true;
  silent.join();
  young.join();
  EXPECT_EQ(served, 40);
}

// A download of `target` whose client reads nothing at all.
int unread_download(Fixture& f, const std::string& target) {
  int fd = connect_to(f.server.port());
  const std::string req = f.get(target);
  EXPECT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  return fd;
}

TEST(LocalFileServer, AClientThatTakesNothingForTooLongIsLetGo) {
  LocalFileServer::Limits limits;
  limits.send_time = std::chrono::milliseconds(300);
  Fixture f(limits);
  const fs::path large = f.dir / "large.bin";
  std::ofstream(large, std::ios::binary).close();
  fs::resize_file(large, 256u << 20);
  int stuck = unread_download(f, f.base_path + encode(large.string()));
  // The connection ends by itself, and its client learns it without reading what is queued:
  // bytes it never took do not hold the end back.
  pollfd p{stuck, POLLRDHUP, 0};
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0) << p.revents;
  EXPECT_EQ(f.server.stalled(), 0u);
  std::uint64_t got = 0;
  char buf[65536];
  for (ssize_t n; (n = ::recv(stuck, buf, sizeof buf, 0)) > 0;) got += static_cast<std::uint64_t>(n);
  EXPECT_LT(got, 256u << 20);
  ::close(stuck);
}

TEST(LocalFileServer, TheAppsLoadsGoThroughWhileManyDownloadsStandUnread) {
  Fixture f;  // the real limits: 64 served at once, 60 s for a client that takes nothing
  const fs::path large = f.dir / "large.bin";
  std::ofstream(large, std::ios::binary).close();
  fs::resize_file(large, 1u << 30);
  // As many downloads as may be served, that read nothing: paused media do that. Six more
  // come once those have stalled, each taking the place of one that has waited longest.
  std::vector<int> unread;
  for (int i = 0; i < 64; ++i) unread.push_back(unread_download(f, f.base_path + encode(large.string())));
  ASSERT_TRUE(wait_for([&] { return f.server.stalled() == 64; }));
  for (int i = 0; i < 6; ++i) unread.push_back(unread_download(f, f.base_path + encode(large.string())));
  ASSERT_TRUE(wait_for([&] { return f.server.stalled() == 64; }));
  for (int i = 0; i < 20; ++i) {
    Answer a = f.own_range();
    ASSERT_EQ(a.status, 206) << a.body;
    EXPECT_EQ(a.body, f.content.substr(0, 10));
  }
  // Those let go learn it at once, without reading what is queued for them; the newest stay.
  std::size_t ended = 0;
  for (std::size_t i = 0; i < unread.size(); ++i) {
    pollfd p{unread[i], POLLRDHUP, 0};
    const bool gone = ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
    ended += gone;
    if (i >= 64) {
      EXPECT_FALSE(gone) << i;
    }
  }
  EXPECT_GE(ended, 7u);
  EXPECT_LE(ended, 26u);
  for (int fd : unread) ::close(fd);
}

TEST(LocalFileServer, PastItsConnectionCapItRefusesAtOnceAndEndsEveryConnectionWhenDestroyed) {
  fs::path dir = fs::temp_directory_path() / ("qv-lfs-cap-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path large = dir / "large.bin";
  std::ofstream(large, std::ios::binary).close();
  fs::resize_file(large, 64u << 20);
  int held[2];
  {
    LocalFileServer::Limits limits;
    limits.max_serving = 2;
    // Both answers wait for their pace, their clients taking what has come: neither has
    // stalled, so neither makes room.
    limits.unpaced_bytes = 0;
    limits.paced_rate = 1;
    LocalFileServer server({"quorvale://localhost"}, limits);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const std::string& base = server.base_url();
    const std::string target = base.substr(base.find('/', 7)) + encode(large.string());
    for (int& fd : held) {
      fd = connect_to(server.port());
      const std::string req = "GET " + target + " HTTP/1.1\r\n" + host + "\r\n";
      ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
      char first[16];
      ASSERT_GT(::recv(fd, first, sizeof first, 0), 0);
    }
    EXPECT_EQ(parse(exchange(server.port(), "GET " + target + " HTTP/1.1\r\n" + host + "\r\n")).status, 503);
  }  // destroyed with both answers under way
  for (int fd : held) {
    // The server's side is gone: what is left in the buffers, then the end.
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    EXPECT_EQ(n, 0);
    ::close(fd);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
