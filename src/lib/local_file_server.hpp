#pragma once
// Local files for the application's own pages, over HTTP on the loopback interface. The
// bytes go from the file to a socket on threads of this server and never pass through the
// window's event loop.
//
// Every address is "http://127.0.0.1:<port>/<token>/<percent-encoded absolute path>"; the
// token is drawn per process and only the application's pages learn it. Any local process can
// connect, so what a connection costs depends on what it has shown. The kernel hands a
// connection over once its first bytes have come (a silent one some seconds after the head's
// time), and a head that came whole with them is dealt with at once; otherwise, until its head
// has come whole, it is one of many waiting sockets on a single thread, each with a deadline for
// the whole head. The kernel also hands connections over without their bytes when its queue
// overflows (past 256, by SYN cookies), so a request of the application's can land among the
// waiting ones a moment before its head: a new connection has a short grace for its head, during
// which no number of others counts against it, and past that grace too many waiting let the
// oldest go. A head without the token or with another Host is answered and closed there and
// then; only a request with the token gets a thread of its own. The head is parsed by libsoup.
// What is served, and how (types, ranges, refusals), is open_local_file's, but for a picture
// asked for with a fit (reduced_pictures.hpp).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/reduced_pictures.hpp"

namespace qv {

struct HttpResponse;

class LocalFileServer {
 public:
  struct Limits {
    // Requests with the token being served at once. Past it the one whose client has taken
    // nothing for longest is let go (a paused medium stops reading and would otherwise hold
    // its place for good); only when every client is taking bytes is a request answered 503.
    std::size_t max_serving = 64;
    // Connections whose head has not come whole within `head_grace` of their start; past it the
    // oldest of them is let go. As many newer ones may be within their grace besides; more wait
    // in the kernel's queue meanwhile.
    std::size_t max_waiting = 256;
    std::chrono::milliseconds head_grace{20};
    // From the connection's start until its whole head has come.
    std::chrono::milliseconds head_time{10000};
    // A client that takes nothing for this long is let go.
    std::chrono::milliseconds send_time{60000};
    // Kernel send buffer of each connection (0: the kernel's own, which grows to megabytes):
    // what the connections of clients that stopped reading hold in memory.
    int send_buffer = 256 * 1024;
    // Each answer's first bytes leave as fast as the client takes them, enough for a large
    // picture or a long sound whole; past them at most `paced_rate` bytes a second, for this
    // connection alone, so a small file asked for meanwhile never waits (0: never paced). The
    // engine takes in whatever arrives, whether the page reads it or not, and hands every
    // piece over on the page's main thread: a file of gigabytes at loopback speed holds that
    // thread for hundreds of ms at a time.
    std::uint64_t unpaced_bytes = 96ull << 20;
    std::uint64_t paced_rate = 64ull << 20;
  };

  // Binds 127.0.0.1 on a port the kernel picks and starts serving. `origins` are the pages'
  // origins that may read the answers (the first is answered when a request names none).
  // Throws std::runtime_error when the socket cannot be set up.
  explicit LocalFileServer(std::vector<std::string> origins, Limits limits);
  explicit LocalFileServer(std::vector<std::string> origins) : LocalFileServer(std::move(origins), Limits{}) {}
  // Ends every connection and waits for its thread.
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  // "http://127.0.0.1:<port>/<token>/": a file's address is this and its encoded path.
  const std::string& base_url() const { return base_url_; }
  std::uint16_t port() const { return port_; }
  // Connections whose client takes nothing at present while bytes wait for it.
  std::size_t stalled() const;

  // Upper bound of a request head; a longer one is answered 400.
  static constexpr std::size_t kMaxHead = 16 * 1024;

  struct Request;

 private:
  void wait_loop();
  // Reads what has come of `fd`'s head into `head`; true when the connection is done with here
  // (its head came whole and went to dispatch, or it was refused or closed), false while more
  // is to come.
  bool take_head(int fd, std::string& head);
  // A whole head has come on `fd`: refused at once, or handed to a thread of its own.
  void dispatch(int fd, const std::string& head);
  void serve(int fd, const Request& request);
  // Sends all of `data`; false when the client has taken nothing for send_time since
  // `taken_at` (moved on as it takes bytes), or is let go.
  bool send_all(int fd, const char* data, std::size_t size, std::chrono::steady_clock::time_point& taken_at);
  void answer(int fd, const HttpResponse& response, bool with_body);
  // Ends the connection whose client has taken nothing for longest, to make room; false when
  // every client is taking bytes. Caller holds mu_.
  bool let_go_longest_stalled();
  // Sleeps until `when`; false when the server is stopping.
  bool sleep_until(std::chrono::steady_clock::time_point when);

  std::vector<std::string> origins_;
  Limits limits_;
  std::string token_;
  std::string host_;  // "127.0.0.1:<port>", the only Host header answered
  std::string base_url_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // written once to end the waiting loop
  std::thread waiter_;

  mutable std::mutex mu_;
  std::condition_variable idle_;     // a serving thread ended
  std::condition_variable stopped_;  // woken only to stop
  // A connection with a thread of its own.
  struct Serving {
    // While bytes wait for its client: since when that client has taken nothing; else unset.
    std::chrono::steady_clock::time_point stalled_since{};
    bool let_go = false;  // ended to make room; its thread is on its way out
  };
  std::map<int, Serving> serving_;
  ReducedPictures pictures_;  // copies of pictures larger than a page asked for
  std::size_t let_go_ = 0;  // entries of serving_ with let_go set
  bool stopping_ = false;
};

}  // namespace qv
