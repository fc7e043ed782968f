// Waits for input on its standard input in the way its argument names, as line editors built
// on an event loop do, then exits: "epoll_wait", "epoll_pwait" or "epoll_pwait2".
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = 0;
  if (ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, 0, &ev) != 0) return 1;
  std::puts("waiting");
  std::fflush(stdout);
  epoll_event got{};
  long n = -1;
  if (std::strcmp(argv[1], "epoll_wait") == 0) n = syscall(SYS_epoll_wait, ep, &got, 1, -1);
  else if (std::strcmp(argv[1], "epoll_pwait") == 0) n = syscall(SYS_epoll_pwait, ep, &got, 1, -1, nullptr, 8);
  else if (std::strcmp(argv[1], "epoll_pwait2") == 0) n = syscall(SYS_epoll_pwait2, ep, &got, 1, nullptr, nullptr, 8);
  else return 2;
  return n == 1 ? 0 : 1;
}
