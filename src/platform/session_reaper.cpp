#include "platform/session_reaper.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qv::pty {

namespace {

// Everything below runs in the forked keeper: no allocation, no locks, no stdio.

struct Dirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

long parse_decimal(const char* s) {
  if (*s < '0' || *s > '9') return -1;
  long v = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return -1;
    v = v * 10 + (*s - '0');
  }
  return v;
}

// The parent of `pid` from /proc/<pid>/stat, or -1.
long parent_of(const char* pid_text) {
  char path[48] = "/proc/";
  std::size_t n = 6;
  for (const char* p = pid_text; *p && n < sizeof path - 6; ++p) path[n++] = *p;
  const char tail[] = "/stat";
  for (const char* p = tail; *p; ++p) path[n++] = *p;
  path[n] = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[256];
  ssize_t got;
  do {
    got = ::read(fd, buf, sizeof buf - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return -1;
  // "pid (name) S ppid …": the name is at most 15 bytes and may hold ")", so look for the
  // last one, which a truncated read still holds.
  long close_paren = -1;
  for (long i = 0; i < got; ++i)
    if (buf[i] == ')') close_paren = i;
  long i = close_paren + 4;  // past ") S "
  if (close_paren < 0 || i >= got) return -1;
  long v = 0;
  bool any = false;
  for (; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    v = v * 10 + (buf[i] - '0');
    any = true;
  }
  return any ? v : -1;
}

// SIGKILL to every child of this process; orphans of the tree are children too.
void kill_children() {
  const long self = ::getpid();
  int dfd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  alignas(8) char buf[8192];
  for (;;) {
    long n = ::syscall(SYS_getdents64, dfd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<Dirent64*>(buf + off);
      off += d->d_reclen;
      long pid = parse_decimal(d->d_name);
      if (pid > 0 && pid != self && parent_of(d->d_name) == self) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  ::close(dfd);
}

// Kills the children until there are none; the children of a killed process come to us
// as it dies and are killed in the next round.
[[noreturn]] void end_tree_and_exit(int code) {
  // A child stuck in the kernel must not keep the keeper for ever; SIGALRM is not blocked.
  ::alarm(10);
  for (;;) {
    kill_children();
    int status;
    pid_t r;
    while ((r = ::waitpid(-1, &status, WNOHANG)) > 0) {
    }
    if (r < 0 && errno == ECHILD) ::_exit(code);
    struct timespec pause {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

int lifeline_read_fd() {
  static const int fd = [] {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return -1;
    return p[0];  // p[1] stays open until this process ends, whichever way it ends
  }();
  return fd;
}

void run_keeper(int lifeline_fd) {
  // The caller blocked these before it forked the program, so none is lost.
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGCHLD);
  ::sigaddset(&set, SIGTERM);
  ::sigaddset(&set, SIGINT);
  ::sigaddset(&set, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  int sfd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (sfd < 0) end_tree_and_exit(1);
  for (;;) {
    pollfd fds[2] = {{sfd, POLLIN, 0}, {lifeline_fd, POLLIN, 0}};
    int r = ::poll(fds, lifeline_fd >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      end_tree_and_exit(1);
    }
    // The application is gone: its end of the lifeline closed.
    if (lifeline_fd >= 0 && fds[1].revents) end_tree_and_exit(0);
    if (fds[0].revents) {
      signalfd_siginfo si;
      while (::read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        if (si.ssi_signo != SIGCHLD) end_tree_and_exit(0);
      }
      int status;
      while (::waitpid(-1, &status, WNOHANG) > 0) {
      }
    }
  }
}

void end_keeper(pid_t keeper, int timeout_ms) {
  ::kill(keeper, SIGTERM);
  int status;
  for (int waited = 0;; waited += 2) {
    pid_t r = ::waitpid(keeper, &status, WNOHANG);
    if (r == keeper || (r < 0 && errno != EINTR)) return;
    if (waited >= timeout_ms) break;
    struct timespec pause {0, 2000000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(keeper, SIGKILL);
  while (::waitpid(keeper, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace qv::pty
