#pragma once
// Local files for the application's own pages, over HTTP on the loopback interface. The
// bytes go from the file to a socket on threads of this server and never pass through the
// window's event loop; past a first burst they leave at a bounded rate, which is what keeps
// the page's engine from stalling on them.
//
// Every address is "http://127.0.0.1:<port>/<token>/<percent-encoded absolute path>"; the
// token is drawn per process and only the application's pages learn it. A request without
// it is refused before anything else happens. What is served, and how (types, ranges,
// refusals), is open_local_file's.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qv {

class LocalFileServer {
 public:
  // Binds 127.0.0.1 on a port the kernel picks and starts serving. `origins` are the pages'
  // origins that may read the answers (the first is answered when a request names none).
  // Throws std::runtime_error when the socket cannot be set up.
  explicit LocalFileServer(std::vector<std::string> origins, std::size_t max_connections = 64);
  // Ends every connection and waits for its thread.
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  // "http://127.0.0.1:<port>/<token>/": a file's address is this and its encoded path.
  const std::string& base_url() const { return base_url_; }
  std::uint16_t port() const { return port_; }

  // Upper bound of a request head; a longer one is answered 400.
  static constexpr std::size_t kMaxHead = 16 * 1024;

 private:
  void accept_loop();
  void serve(int fd);
  // Waits until `bytes` more may leave at the paced rate; false when the server is stopping.
  bool pace(std::size_t bytes);

  std::vector<std::string> origins_;
  std::size_t max_connections_;
  std::string token_;
  std::string base_url_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // written once to end the accept loop
  std::thread acceptor_;

  std::mutex mu_;
  std::condition_variable idle_;
  std::set<int> open_;  // connections being served
  bool stopping_ = false;
  std::condition_variable paced_;  // woken only to stop
  std::chrono::steady_clock::time_point paced_until_{};
};

}  // namespace qv
