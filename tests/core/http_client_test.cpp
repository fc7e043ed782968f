// The shared HTTPS client against a loopback fake server: what goes on the wire, how
// answers come back, redirects, proxies and how failures are classified.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "platform/http.hpp"
#include "support/fake_https.hpp"

namespace qv {
namespace {

using ::testing::ElementsAre;
using qv::testing::FakeHttpsServer;
using qv::testing::RecordedRequest;
using qv::testing::Reply;

// Options for talking to the fake server: its own certificate authority is trusted, and the empty
// proxy settings make requests go straight to loopback. Tests with stalling replies pass a
// time-out of their own.
http::ClientOptions test_options(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  http::ClientOptions o;
  o.total_timeout = timeout;
  o.proxies = {};
  o.ca_file = FakeHttpsServer::ca_file();
  return o;
}

// Unwraps a response. An error is recorded as a test failure and an empty response is returned, so
// the caller's next checks fail without a crash. The reference points into the result passed in,
// which is usually a temporary: use it within the same statement or copy it, as auto does. Binding
// it to a reference would leave it dangling.
const http::Response& ok(const http::Result& r) {
  if (auto* e = std::get_if<http::Error>(&r)) ADD_FAILURE() << "error " << static_cast<int>(e->kind) << ": " << e->detail;
  static const http::Response none;
  auto* resp = std::get_if<http::Response>(&r);
  return resp ? *resp : none;
}

// The reverse of ok: a response where an error was expected is a test failure. It returns a copy,
// so the error outlives a temporary result.
http::Error failed(const http::Result& r) {
  auto* e = std::get_if<http::Error>(&r);
  if (!e) {
    ADD_FAILURE() << "expected an error, got status " << std::get<http::Response>(r).status;
    return {};
  }
  return *e;
}

TEST(HttpClient, SendsHeadersInOrderWithoutUserAgentOrExpect) {
  FakeHttpsServer server;
  server.on("POST", "/p", [](const RecordedRequest&, Reply& r) { r.json(200, "{}"); });
  // The route is matched without its query: the request below asks for /g?a=b and is still
  // answered here.
  server.on("GET", "/g", [](const RecordedRequest&, Reply& r) { r.json(200, "{}"); });
  http::Client client(test_options());

  // A body big enough that libcurl would ask for 100-continue on its own.
  std::string big(3 << 20, 'x');
  ok(client.send({"POST", server.origin() + "/p", {{"Authorization", "Bearer k"}, {"X-Title", "Quorvale"}, {"Content-Type", "application/json"}}, big}));
  ok(client.send({"GET", server.origin() + "/g?a=b", {{"Authorization", "Bearer k"}, {"Accept", "application/octet-stream"}}, std::nullopt}));
  ok(client.send({"POST", server.origin() + "/p", {}, std::string("raw")}));

  auto reqs = server.requests();
  // Fatal on purpose, since the checks below index into the list.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  // The full list in wire order: Host and the default Accept, then the caller's headers as given,
  // then the length. As the match is exact, it also proves that no User-Agent and no Expect were
  // sent.
  EXPECT_THAT(reqs[0].header_names(), ElementsAre("Host", "Accept", "Authorization", "X-Title", "Content-Type", "Content-Length"));
  EXPECT_EQ(reqs[0].header("accept"), "*/*");
  EXPECT_EQ(reqs[0].body, big);
  EXPECT_EQ(reqs[1].target, "/g?a=b");
  // An Accept from the caller replaces the default one and keeps the caller's place, here after
  // Authorization.
  EXPECT_THAT(reqs[1].header_names(), ElementsAre("Host", "Authorization", "Accept"));
  EXPECT_EQ(reqs[1].header("accept"), "application/octet-stream");
  // A body without a type goes without one (not libcurl's form type).
  EXPECT_THAT(reqs[2].header_names(), ElementsAre("Host", "Accept", "Content-Length"));
  EXPECT_EQ(reqs[2].body, "raw");

  auto opts = test_options();
  // An agent goes on the wire once the options name one.
  opts.user_agent = "agent/1";
  http::Client with_agent(opts);
  ok(with_agent.send({"GET", server.origin() + "/g", {}, std::nullopt}));
  EXPECT_EQ(server.requests().back().header("user-agent"), "agent/1");
}

TEST(HttpClient, RefusesHeaderValuesWithControlCharactersBeforeSending) {
  FakeHttpsServer server;
  http::Client client(test_options());
  // A line break would let the value start a header of its own. The value with a NUL needs its
  // explicit length of 3, or it would end after the first k.
  for (const std::string& bad : {std::string("k\r\nX: 1"), std::string("k\0k", 3), std::string("k\x7f"), std::string("k\x01")}) {
    auto e = failed(client.send({"GET", server.origin() + "/key", {{"Authorization", "Bearer " + bad}}, std::nullopt}));
    EXPECT_EQ(e.kind, http::ErrorKind::Build);
    // The error carries the URL even though nothing was sent.
    EXPECT_EQ(e.url, server.origin() + "/key");
  }
  // No header is at fault here: the plain http address is refused before a connection is tried, or
  // the kind would not be Build.
  EXPECT_EQ(failed(client.send({"GET", "http://127.0.0.1:1/x", {}, std::nullopt})).kind, http::ErrorKind::Build);
  EXPECT_TRUE(server.requests().empty());
  // Tab is the control character that a header value may contain.
  EXPECT_TRUE(http::valid_header_value("a\tb"));
}

TEST(HttpClient, AnswersStatusHeadersAndBody) {
  FakeHttpsServer server;
  server.on("GET", "/plain", [](const RecordedRequest&, Reply& r) {
    // The names are neither sorted nor in one style of case, so the checks below can tell whether
    // order and spelling survive.
    r.send(429, {{"Retry-After", "30"}, {"X-B", "2"}, {"x-a", "1"}}, "slow down");
  });
  server.on("GET", "/chunked", [](const RecordedRequest&, Reply& r) {
    r.begin_chunked(200);
    r.chunk("one,");
    r.chunk("two");
    r.end_chunked();
  });
  http::Client client(test_options());

  auto a = ok(client.send({"GET", server.origin() + "/plain", {}, std::nullopt}));
  // A status such as 429 is still a response, not an error: ok would have reported a failure
  // otherwise.
  EXPECT_EQ(a.status, 429);
  EXPECT_EQ(a.body, "slow down");
  EXPECT_EQ(a.header("RETRY-AFTER"), "30");
  EXPECT_EQ(a.content_length(), 9u);
  // Three headers from the handler and the length make four. They keep the order and spelling of
  // the wire, while lookup by name ignores case.
  ASSERT_EQ(a.headers.size(), 4u);
  EXPECT_EQ(a.headers[1].name, "X-B");
  EXPECT_EQ(a.headers[2].name, "x-a");

  auto b = ok(client.send({"GET", server.origin() + "/chunked", {}, std::nullopt}));
  EXPECT_EQ(b.body, "one,two");
  // A chunked answer announces no length, so there is nothing to report.
  EXPECT_EQ(b.content_length(), std::nullopt);

  std::vector<std::string> pieces;
  http::Handlers h;
  // With a body handler the bytes go to it and the response's own body stays empty. Returning true
  // asks for more.
  h.on_body = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  };
  auto c = ok(client.send({"GET", server.origin() + "/chunked", {}, std::nullopt}, h));
  EXPECT_EQ(c.body, "");
  std::string joined;
  // The pieces are joined before comparing, because their boundaries need not match the server's
  // chunks.
  for (auto& p : pieces) joined += p;
  EXPECT_EQ(joined, "one,two");

  // Refusing a piece ends the exchange as an error of kind Aborted, unlike on_head, whose refusal
  // still gives a response.
  h.on_body = [](std::string_view) { return false; };
  EXPECT_EQ(failed(client.send({"GET", server.origin() + "/chunked", {}, std::nullopt}, h)).kind, http::ErrorKind::Aborted);
}

TEST(HttpClient, BodiesStopAtTheirCap) {
  FakeHttpsServer server;
  const std::string body(1000, 'x');
  server.on("GET", "/length", [&](const RecordedRequest&, Reply& r) { r.send(200, {}, body); });
  server.on("GET", "/chunked", [&](const RecordedRequest&, Reply& r) {
    r.begin_chunked(200);
    // Ten chunks of 100 bytes make the same 1000 bytes, but without a length announced up front,
    // so the cap has to be enforced while reading.
    for (int i = 0; i < 10; ++i) r.chunk(std::string_view(body).substr(i * 100, 100));
    r.end_chunked();
  });
  // Announces more than the cap and never sends it: refused at the head, not at the time-out.
  server.on("GET", "/promise", [](const RecordedRequest&, Reply& r) {
    r.write("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n");
    r.stall();
  });
  // The time-out is far longer than the test should take, so waiting for it would be plain to see.
  http::Client client(test_options(std::chrono::minutes(5)));
  std::size_t streamed = 0;
  http::Handlers stream;
  stream.on_body = [&](std::string_view piece) {
    streamed += piece.size();
    return true;
  };
  for (const char* path : {"/length", "/chunked"}) {
    // The last field is the cap on the body. A body of exactly 1000 bytes passes a cap of 1000,
    // while 999 is one byte too few.
    http::Request at_cap{"GET", server.origin() + path, {}, std::nullopt, 1000};
    EXPECT_EQ(ok(client.send(at_cap)).body, body) << path;
    http::Request below{"GET", server.origin() + path, {}, std::nullopt, 999};
    EXPECT_EQ(failed(client.send(below)).kind, http::ErrorKind::TooLarge) << path;
    // Both paths share the counter, so it starts again from zero for each.
    streamed = 0;
    EXPECT_EQ(failed(client.send(below, stream)).kind, http::ErrorKind::TooLarge) << path;
    // The handler must not be given bytes beyond the cap, even though the exchange ends in an
    // error anyway.
    EXPECT_LE(streamed, 999u) << path;
  }
  auto e = failed(client.send({"GET", server.origin() + "/promise", {}, std::nullopt, 1000}));
  EXPECT_EQ(e.kind, http::ErrorKind::TooLarge);
  EXPECT_EQ(http::error_text(e), "request or response body error for url (" + server.origin() + "/promise)");
}

TEST(HttpClient, OnHeadCanEndTheExchangeWithoutWaitingForTheBody) {
  FakeHttpsServer server;
  // Promises a body it never sends: only stopping at the head answers before the time-out.
  server.on("GET", "/down", [](const RecordedRequest&, Reply& r) {
    r.write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\n");
    r.stall();
  });
  http::Client client(test_options(std::chrono::minutes(5)));
  long seen = 0;
  http::Handlers h;
  h.on_head = [&](const http::Response& head) {
    seen = head.status;
    // False for the 503, which ends the exchange at the head. The caller then gets the status with
    // an empty body instead of an error.
    return head.status < 300;
  };
  auto r = ok(client.send({"GET", server.origin() + "/down", {}, std::nullopt}, h));
  EXPECT_EQ(seen, 503);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, "");
}

TEST(HttpClient, RedirectsStayOnHttpsAndKeepCredentialsOnTheirHost) {
  // Both servers listen on the same address but on different ports, so the port alone makes other
  // a different place for the credentials.
  FakeHttpsServer server, other;
  auto redirect_to = [](std::string location) {
    // The location is captured by value, because the handler runs long after redirect_to has
    // returned.
    return [location](const RecordedRequest&, Reply& r) { r.send(302, {{"Location", location}}); };
  };
  server.on("GET", "/here", redirect_to("/final"));
  server.on("GET", "/there", redirect_to(other.origin() + "/final"));
  server.on("GET", "/plain", redirect_to("http://127.0.0.1:" + std::to_string(other.port()) + "/final"));
  // hop0 leads to hop1 and so on up to hop10, which leads to hop11. Starting at hop1 takes ten
  // redirects to the end, starting at hop0 takes eleven.
  for (int i = 0; i < 11; ++i) server.on("GET", "/hop" + std::to_string(i), redirect_to("/hop" + std::to_string(i + 1)));
  server.on("GET", "/hop11", [](const RecordedRequest&, Reply& r) { r.send(200, {}, "end"); });
  server.on("GET", "/final", [](const RecordedRequest&, Reply& r) { r.send(200, {}, "here"); });
  other.on("GET", "/final", [](const RecordedRequest&, Reply& r) { r.send(200, {}, "there"); });
  http::Client client(test_options());
  http::Headers auth = {{"Authorization", "Bearer secret"}};

  auto same = ok(client.send({"GET", server.origin() + "/here", auth, std::nullopt}));
  EXPECT_EQ(same.body, "here");
  // The response names the address that finally answered, not the one asked for.
  EXPECT_EQ(same.url, server.origin() + "/final");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer secret");

  EXPECT_EQ(ok(client.send({"GET", server.origin() + "/there", auth, std::nullopt})).body, "there");
  ASSERT_EQ(other.requests().size(), 1u);
  // The redirect is followed, but the Authorization header is left behind.
  EXPECT_EQ(other.requests()[0].header("authorization"), std::nullopt);

  // A redirect from https to plain http is refused, whatever would answer there.
  EXPECT_EQ(failed(client.send({"GET", server.origin() + "/plain", auth, std::nullopt})).kind, http::ErrorKind::Redirect);
  EXPECT_EQ(other.requests().size(), 1u);

  // Ten redirects are followed, the eleventh is one too many.
  EXPECT_EQ(ok(client.send({"GET", server.origin() + "/hop1", {}, std::nullopt})).body, "end");
  EXPECT_EQ(failed(client.send({"GET", server.origin() + "/hop0", {}, std::nullopt})).kind, http::ErrorKind::Redirect);
}

TEST(HttpClient, ClassifiesFailures) {
  FakeHttpsServer server;
  server.on("GET", "/stall-head", [](const RecordedRequest&, Reply& r) { r.stall(); });
  server.on("GET", "/stall-body", [](const RecordedRequest&, Reply& r) {
    // Promises ten bytes and sends three, so the head is complete and the failure falls in the
    // body.
    r.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    r.stall();
  });
  server.on("GET", "/cut", [](const RecordedRequest&, Reply& r) {
    r.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    r.close();
  });
  // Short, because two of the requests below run until the time-out.
  http::Client client(test_options(std::chrono::milliseconds(1500)));

  auto head = failed(client.send({"GET", server.origin() + "/stall-head", {}, std::nullopt}));
  // The kind tells how far the exchange got: Send before the head has arrived, Body after it.
  // Whether time ran out is kept apart, in timed_out.
  EXPECT_EQ(head.kind, http::ErrorKind::Send);
  EXPECT_TRUE(head.timed_out);
  auto body = failed(client.send({"GET", server.origin() + "/stall-body", {}, std::nullopt}));
  EXPECT_EQ(body.kind, http::ErrorKind::Body);
  EXPECT_TRUE(body.timed_out);
  auto cut = failed(client.send({"GET", server.origin() + "/cut", {}, std::nullopt}));
  EXPECT_EQ(cut.kind, http::ErrorKind::Body);
  // The same kind as the stalled body, but the connection was closed early, so time did not run
  // out.
  EXPECT_FALSE(cut.timed_out);

  // Without the test certificate among its trust anchors the client refuses the server.
  auto untrusting_opts = test_options();
  // The system's usual certificate bundle. The handshake fails, so the route asked for below plays
  // no part.
  untrusting_opts.ca_file = "/etc/ssl/certs/ca-certificates.crt";
  http::Client untrusting(untrusting_opts);
  EXPECT_EQ(failed(untrusting.send({"GET", server.origin() + "/cut", {}, std::nullopt})).kind, http::ErrorKind::Send);

  // The address is put together while the server still runs. Once it has stopped, the connection
  // fails.
  std::string url = server.origin() + "/gone";
  server.stop();
  auto down = failed(client.send({"GET", url, {}, std::nullopt}));
  EXPECT_EQ(down.kind, http::ErrorKind::Send);
  EXPECT_EQ(down.url, url);
}

TEST(HttpClient, OneClientServesManyThreads) {
  FakeHttpsServer server;
  // The part before the number, /n?i=, is five characters long, so a target of /n?i=23 is answered
  // with 23.
  server.on("GET", "/n", [](const RecordedRequest& q, Reply& r) { r.send(200, {}, q.target.substr(5)); });
  http::Client client(test_options());
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < 8; ++i) {
    // The launch policy forces a thread for each task. i is captured by value because the loop
    // goes on changing it while the tasks run.
    results.push_back(std::async(std::launch::async, [&, i] {
      std::string out;
      for (int j = 0; j < 5; ++j) out += ok(client.send({"GET", server.origin() + "/n?i=" + std::to_string(i * 10 + j), {}, std::nullopt})).body + ",";
      return out;
    }));
  }
  for (int i = 0; i < 8; ++i) {
    std::string want;
    // Each request has its own number, so an answer delivered to the wrong thread shows up. Task
    // 2, for instance, must collect 20,21,22,23,24 in that order.
    for (int j = 0; j < 5; ++j) want += std::to_string(i * 10 + j) + ",";
    EXPECT_EQ(results[i].get(), want);
  }
}

TEST(HttpClient, ProxiesComeFromTheUpperAndLowerCaseVariables) {
  // An environment and what must be made of it. The cases show HTTPS_PROXY winning over
  // https_proxy, and both over the ALL_PROXY setting.
  struct Case {
    std::map<std::string, std::string> env;
    std::string https, no_proxy;
  };
  std::vector<Case> cases = {
      {{}, "", ""},
      {{{"HTTPS_PROXY", "http://a:1"}, {"https_proxy", "http://b:1"}, {"ALL_PROXY", "http://c:1"}}, "http://a:1", ""},
      {{{"https_proxy", "http://b:1"}, {"ALL_PROXY", "http://c:1"}}, "http://b:1", ""},
      {{{"all_proxy", "socks5://c:1"}, {"NO_PROXY", "localhost,127.0.0.1"}}, "socks5://c:1", "localhost,127.0.0.1"},
      // A plain-HTTP proxy setting says nothing about HTTPS.
      {{{"HTTP_PROXY", "http://d:1"}, {"http_proxy", "http://d:1"}, {"no_proxy", "x"}}, "", "x"},
  };
  for (const auto& c : cases) {
    // The lookup is passed in as a function, so the cases need not change the environment of the
    // test process. An empty optional means that the variable is not set.
    auto p = http::Proxies::from([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(p.https, c.https);
    EXPECT_EQ(p.no_proxy, c.no_proxy);
  }
}

// A proxy that notes the first line it is sent and hangs up.
struct RecordingProxy {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  std::promise<std::string> first_line;
  std::thread thread;

  RecordingProxy() {
    // The port stays zero, so the system picks a free one on bind, and getsockname reads it back
    // for the test.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Serves a single connection. The thread works on this object's members, so the object must
    // stay alive until the join in the destructor.
    thread = std::thread([this] {
      pollfd p{fd, POLLIN, 0};
      // Gives up after 30 seconds and sets an empty line, so that neither the waiting test nor the
      // join hangs when no client comes.
      if (::poll(&p, 1, 30000) <= 0) return first_line.set_value("");
      int c = ::accept(fd, nullptr, nullptr);
      std::string got;
      char buf[512];
      ssize_t n;
      while (got.find("\r\n") == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0) got.append(buf, n);
      ::close(c);
      // If the client hung up before a line end, find gives npos and substr returns all that was
      // read.
      first_line.set_value(got.substr(0, got.find("\r\n")));
    });
  }
  ~RecordingProxy() {
    // Joined before the socket is closed, as the thread may still be waiting on it. Destroying a
    // thread that was not joined would end the program.
    thread.join();
    ::close(fd);
  }
};

TEST(HttpClient, UsesTheConfiguredProxyUnlessTheHostIsExcluded) {
  FakeHttpsServer server;
  server.on("GET", "/x", [](const RecordedRequest&, Reply& r) { r.send(200, {}, "direct"); });
  RecordingProxy proxy;
  auto opts = test_options();
  opts.proxies.https = "http://127.0.0.1:" + std::to_string(proxy.port);

  // The fake server's host is excluded, so the request goes past the proxy. The recorder hangs up
  // on its client, so a request through it could not have brought back this body.
  opts.proxies.no_proxy = "127.0.0.1";
  EXPECT_EQ(ok(http::Client(opts).send({"GET", server.origin() + "/x", {}, std::nullopt})).body, "direct");

  opts.proxies.no_proxy = "";
  // The proxy closes the connection without an answer, so the request fails before any head
  // arrives.
  EXPECT_EQ(failed(http::Client(opts).send({"GET", server.origin() + "/x", {}, std::nullopt})).kind, http::ErrorKind::Send);
  // get waits for the recording thread. For https the client asks the proxy for a tunnel to the
  // server's host and port, and the path does not appear.
  EXPECT_EQ(proxy.first_line.get_future().get(), "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1");
}

}  // namespace
}  // namespace qv
