#pragma once
// A loopback HTTPS server for tests that stands in for an outside service. It records every
// request as it arrived (method, target, headers in their order, body) and answers from
// scripts set per case, which can also stream, stall or drop the connection.
//
// Its certificate is made for the test run (127.0.0.1 and localhost); ca_file() names the
// PEM file to trust, for ClientOptions::ca_file or QUORVALE_TEST_CA_FILE in a harness.
// (Written over OpenSSL rather than a server library: those keep headers in a map and lose
// the order in which they were sent, which some tests must check.)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace qv::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  HeaderList headers;  // in the order received
  std::string body;    // de-chunked

  std::string path() const { return target.substr(0, target.find('?')); }
  // The first header of that name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // The header names in order, as sent.
  std::vector<std::string> header_names() const;
};

// The connection a script answers on.
class Reply {
 public:
  // A whole answer. Content-Length is added unless `headers` holds one or a Transfer-Encoding.
  void send(int status, const HeaderList& headers = {}, std::string_view body = {});
  void json(int status, std::string_view body) { send(status, {{"Content-Type", "application/json"}}, body); }
  // Raw bytes as they are: a head written by hand, a body in pieces. False once the peer is gone.
  bool write(std::string_view bytes);
  // A chunked answer: the head, then chunks, then the end.
  void begin_chunked(int status, const HeaderList& headers = {});
  bool chunk(std::string_view data);
  void end_chunked();
  // Blocks until the client closes the connection or the server stops.
  void stall();
  // Waits up to `d`, returning early when the server stops.
  void pause(std::chrono::milliseconds d);
  // Closes the connection after this answer.
  void close() { close_ = true; }

 private:
  friend class FakeHttpsServer;
  Reply(SSL* ssl, int fd, const std::atomic<bool>& stopping) : ssl_(ssl), fd_(fd), stopping_(stopping) {}
  SSL* ssl_;
  int fd_;
  const std::atomic<bool>& stopping_;
  bool answered_ = false;
  bool close_ = false;
};

using Script = std::function<void(const RecordedRequest&, Reply&)>;

class FakeHttpsServer {
 public:
  FakeHttpsServer();
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  // Answers requests with this method and path (the target before any "?"). A later
  // script for the same pair replaces the earlier one. Unscripted requests get a 404.
  void on(const std::string& method, const std::string& path, Script script);

  int port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string origin() const;

  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Waits until at least `n` requests have arrived; false after the time-out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Closes the listener and every connection; later connections are refused.
  void stop();

  // The PEM certificate to trust for this server (the same for every server of the run).
  static const std::string& ca_file();

 private:
  void accept_loop();
  void serve(int fd);

  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, Script> scripts_;
  std::vector<RecordedRequest> requests_;
  std::list<std::thread> connections_;
  std::vector<int> open_fds_;
};

}  // namespace qv::testing
