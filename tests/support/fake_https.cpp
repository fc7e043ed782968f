/*
 * A small HTTPS server on loopback that records requests and answers them from scripts set by the
 * test. One thread accepts connections and starts a thread for each, which does the TLS handshake,
 * then reads a request, records it, runs the script for its method and path, and repeats until the
 * peer closes or the reply asks to close. Scripts, requests, open descriptors and connection
 * threads are shared under mu_. Waiting loops watch stopping_, so that stop() can join the threads
 * soon. Clients must trust ca_file().
 */
#include "support/fake_https.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace qv::testing {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // casts matter since tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A self-signed certificate for 127.0.0.1 and localhost, and its key, written once per run.
struct TestCertificate {
  std::string dir, cert_path, key_path;

  TestCertificate() {
    char tmpl[] = "/tmp/quorvale-test-tls-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    cert_path = dir + "/cert.pem";
    key_path = dir + "/key.pem";

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    if (!key || !x) throw std::runtime_error("cannot make a test key");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(::getpid()));
    // Valid from an hour ago, which tolerates a clock slightly behind, until 7 * 24 * 3600 =
    // 604800 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quorvale test"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the names, key and extensions set above.
    if (!X509_sign(x, key, EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");

    FILE* f = std::fopen(cert_path.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key_path.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(key);
  }
  ~TestCertificate() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const TestCertificate& certificate() {
  // Made on the first call, even if threads race for it, and shared by all servers of the process;
  // its directory goes at normal exit.
  static const TestCertificate cert;
  return cert;
}

// Reads from the connection into `buf`; false at the end of the stream or on an error.
bool fill(SSL* ssl, std::string& buf) {
  char tmp[16384];
  int n = SSL_read(ssl, tmp, sizeof tmp);
  if (n <= 0) return false;
  buf.append(tmp, static_cast<std::size_t>(n));
  return true;
}

// Makes buf hold at least n bytes. It removes nothing and may read further, so callers erase what
// they use.
bool read_exactly(SSL* ssl, std::string& buf, std::size_t n) {
  while (buf.size() < n)
    if (!fill(ssl, buf)) return false;
  return true;
}

bool read_line(SSL* ssl, std::string& buf, std::string& line) {
  std::size_t pos;
  while ((pos = buf.find("\r\n")) == std::string::npos) {
    // The limit is tested before each read, so a peer that never ends its line can grow buf to
    // 65536 + 16384 bytes at the very most.
    if (buf.size() > 65536 || !fill(ssl, buf)) return false;
  }
  line = buf.substr(0, pos);
  buf.erase(0, pos + 2);
  return true;
}

// One request off the connection; `buf` keeps what was read beyond it.
std::optional<RecordedRequest> read_request(SSL* ssl, std::string& buf) {
  std::string line;
  if (!read_line(ssl, buf, line)) return std::nullopt;
  RecordedRequest r;
  // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, so the target is the 2 characters from position
  // 4. Without a space, sp1 + 1 wraps to 0 and the check below rejects the line.
  auto sp1 = line.find(' ');
  auto sp2 = line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
  r.method = line.substr(0, sp1);
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  for (;;) {
    if (!read_line(ssl, buf, line)) return std::nullopt;
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string value = line.substr(colon + 1);
    // A value of blanks only gives npos here, which erases all of it and leaves an empty value.
    value.erase(0, value.find_first_not_of(" \t"));
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  if (auto te = r.header("transfer-encoding"); te && iequal(*te, "chunked")) {
    for (;;) {
      if (!read_line(ssl, buf, line)) return std::nullopt;
      // The size is hexadecimal and parsing stops at the first other character, so "1a;x" means 26
      // bytes.
      std::size_t size = std::stoul(line, nullptr, 16);
      // The 2 extra bytes are the line end after the data; for the final chunk of size 0 they are
      // the empty line that closes the body.
      if (!read_exactly(ssl, buf, size + 2)) return std::nullopt;
      r.body.append(buf, 0, size);
      buf.erase(0, size + 2);
      if (size == 0) break;
    }
  } else if (auto cl = r.header("content-length")) {
    std::size_t n = std::stoul(*cl);
    if (!read_exactly(ssl, buf, n)) return std::nullopt;
    r.body = buf.substr(0, n);
    buf.erase(0, n);
  }
  return r;
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string head(int status, const HeaderList& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  return out;
}

bool has(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequal(h.first, name); });
}

}  // namespace

// ---- RecordedRequest --------------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.first);
  return out;
}

// ---- Reply ------------------------------------------------------------------------------

bool Reply::write(std::string_view bytes) {
  // Set even if the write fails, so that serve() does not add a 404 to a reply already begun.
  answered_ = true;
  while (!bytes.empty()) {
    int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Reply::send(int status, const HeaderList& headers, std::string_view body) {
  std::string out = head(status, headers);
  // A script that gives its own length or transfer encoding keeps it, so it can announce a length
  // other than the body's.
  if (!has(headers, "content-length") && !has(headers, "transfer-encoding"))
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  write(out);
}

void Reply::begin_chunked(int status, const HeaderList& headers) {
  write(head(status, headers) + "Transfer-Encoding: chunked\r\n\r\n");
}

bool Reply::chunk(std::string_view data) {
  // An empty chunk would be written as "0", which tells the client that the body is over.
  if (data.empty()) return true;
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return write(std::string(size) + std::string(data) + "\r\n");
}

void Reply::end_chunked() { write("0\r\n\r\n"); }

// Leaves the client without further bytes. Marking the reply answered suppresses the 404, and
// close_ ends the connection once the script returns.
void Reply::stall() {
  answered_ = true;
  close_ = true;
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    // Anything readable now is the peer closing (or giving up): stop waiting.
    if (::poll(&p, 1, 50) > 0) return;
  }
}

// Sleeps in steps of 10 ms so that stop() need not wait for a long pause to run out.
void Reply::pause(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (!stopping_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- FakeHttpsServer --------------------------------------------------------------------

const std::string& FakeHttpsServer::ca_file() { return certificate().cert_path; }

FakeHttpsServer::FakeHttpsServer() {
  ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test run
  const auto& cert = certificate();
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, cert.cert_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, cert.key_path.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot set up the test TLS context");

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one, and getsockname() reads it back for
  // origin().
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the context and the listening socket at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpsServer::~FakeHttpsServer() {
  // The connection threads use ctx_, so they must be joined before it is freed.
  stop();
  SSL_CTX_free(ctx_);
}

std::string FakeHttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

void FakeHttpsServer::on(const std::string& method, const std::string& path, Script script) {
  std::lock_guard lock(mu_);
  scripts_[{method, path}] = std::move(script);
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeHttpsServer::clear_requests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

// Counts requests since the last clear_requests(). They are recorded before their script runs, so
// true does not mean that a reply has gone out.
bool FakeHttpsServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeHttpsServer::stop() {
  if (stopping_.exchange(true)) return;
  // With the acceptor gone, no connection can be added after the list is taken below.
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // Wakes threads blocked in a read; closing the descriptor is left to serve().
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connections_);
  }
  // Joined without mu_, which each serve() needs to finish; holding it here would deadlock.
  for (auto& t : threads) t.join();
}

void FakeHttpsServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held across both steps, so that stop() finds the descriptor and its thread together.
    std::lock_guard lock(mu_);
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeHttpsServer::serve(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    // Lives as long as the connection, because one read may already bring the start of the next
    // request.
    std::string buf;
    while (!stopping_) {
      auto req = read_request(ssl, buf);
      if (!req) break;
      Script script;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(*req);
        auto it = scripts_.find({req->method, req->path()});
        // Copied under the lock but run outside it, so a slow script does not hold up other
        // connections and may call on() or requests() itself.
        if (it != scripts_.end()) script = it->second;
      }
      cv_.notify_all();
      Reply reply(ssl, fd, stopping_);
      if (script) script(*req, reply);
      if (!reply.answered_) reply.send(404, {}, "no script for " + req->method + " " + req->path());
      if (reply.close_) break;
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // Removal and close happen under one lock. Otherwise stop() could shut down a descriptor number
  // that the kernel had already given to something else.
  std::lock_guard lock(mu_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace qv::testing
