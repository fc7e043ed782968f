// The loopback HTTPS fake of the C++ tests as a process, for end-to-end tests that point the
// application at it.
//
//   quorvale-fake-https <method> <path> <status> <body>
//
// Answers every <method> <path> request with <status> and the JSON <body>, and prints
// "<origin> <ca-file>" once it listens. Then reads commands from standard input:
//   requests   prints the number of requests so far
//   stop       closes the server (later connections are refused) and prints "stopped"
// It ends when standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "support/fake_https.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <method> <path> <status> <body>\n", argv[0]);
    return 2;
  }
  const std::string body = argv[4];
  const int status = std::stoi(argv[3]);
  qv::testing::FakeHttpsServer server;
  server.on(argv[1], argv[2], [&](const qv::testing::RecordedRequest&, qv::testing::Reply& reply) { reply.json(status, body); });
  std::cout << server.origin() << ' ' << qv::testing::FakeHttpsServer::ca_file() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "requests") {
      std::cout << server.requests().size() << std::endl;
    } else if (line == "stop") {
      server.stop();
      std::cout << "stopped" << std::endl;
    }
  }
  server.stop();
  return 0;
}
