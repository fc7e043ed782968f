// The pseudo-terminal layer on Linux: /dev/ptmx, fork + exec with the slave as the
// controlling terminal of a new session under a keeper process (session_reaper.hpp),
// poll + non-blocking reads and writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/own_env.hpp"
#include "platform/pty.hpp"
#include "platform/session_reaper.hpp"
#include "platform/shells.hpp"

extern char** environ;

namespace qv::pty {

namespace {

std::string os_error(const std::string& what, int err) {
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void signal_event(int fd) {
  std::uint64_t one = 1;
  // Only fails when the counter would overflow, and then it is signalled anyway.
  [[maybe_unused]] auto r = ::write(fd, &one, sizeof one);
}

void clear_event(int fd) {
  std::uint64_t v;
  [[maybe_unused]] auto r = ::read(fd, &v, sizeof v);
}

// What the master side, the writer and the reader stream share: the master descriptor,
// the queue of input bytes the terminal has not taken yet, and two wake-up events.
struct Shared {
  int fd = -1;      // master, non-blocking
  int hangup = -1;  // signalled for good when the master side is released
  int wake = -1;    // signalled when bytes are queued
  std::atomic<bool> hung_up{false};
  std::mutex mu;
  std::deque<std::string> queue;  // front() is partly written up to `offset`
  std::size_t offset = 0;
  std::size_t queued = 0;  // bytes in `queue` not written yet
  bool drainer = false;  // a reader stream is alive and writes the queue out
  std::string deferred_error;

  ~Shared() {
    close_fd(fd);
    close_fd(hangup);
    close_fd(wake);
  }

  // Writes as much of the queue as the terminal takes now. Caller holds mu.
  void drain_locked() {
    while (!queue.empty()) {
      const std::string& front = queue.front();
      ssize_t n = ::write(fd, front.data() + offset, front.size() - offset);
      if (n > 0) {
        offset += static_cast<std::size_t>(n);
        queued -= static_cast<std::size_t>(n);
        if (offset == front.size()) {
          queue.pop_front();
          offset = 0;
        }
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return;
      } else {
        deferred_error = os_error("failed to write to the terminal", n < 0 ? errno : EIO);
        queue.clear();
        offset = 0;
        queued = 0;
        return;
      }
    }
  }
};

class LinuxWriter final : public PtyWriter {
 public:
  explicit LinuxWriter(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  Result<Unit> write(std::string_view bytes) override {
    std::lock_guard lock(s_->mu);
    if (!s_->deferred_error.empty()) return std::exchange(s_->deferred_error, std::string());
    if (bytes.empty()) return Unit{};
    // A program that stops reading must not make us hold its input without end. The whole
    // write is refused, so what is queued stays complete and in order.
    if (bytes.size() > kInputQueueLimit - s_->queued) {
      return "Session input queue full: the program is not reading its input (" + std::to_string(s_->queued) +
             " bytes waiting, at most " + std::to_string(kInputQueueLimit) + ")";
    }
    if (s_->queue.empty()) {
      // Nothing waiting: hand the bytes to the terminal directly, queue only the rest.
      std::size_t off = 0;
      while (off < bytes.size()) {
        ssize_t n = ::write(s_->fd, bytes.data() + off, bytes.size() - off);
        if (n > 0) {
          off += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && errno == EAGAIN) {
          break;
        } else {
          return os_error("failed to write to the terminal", n < 0 ? errno : EIO);
        }
      }
      bytes.remove_prefix(off);
      if (bytes.empty()) return Unit{};
    }
    // Once the reader stream has ended nothing reads the slave side any more: the bytes
    // could never be taken.
    if (!s_->drainer) return Unit{};
    s_->queue.emplace_back(bytes);
    s_->queued += bytes.size();
    signal_event(s_->wake);
    return Unit{};
  }

 private:
  std::shared_ptr<Shared> s_;
};

// What the terminal's line discipline holds for one read.
constexpr std::size_t kLineDisciplineBuffer = 4096;
// Output that pauses for less than this counts as still flowing; short enough that a typed
// echo held for it appears within the same frame.
constexpr int kOutputPauseMs = 8;

class LinuxReader final : public PtyReader {
 public:
  explicit LinuxReader(std::shared_ptr<Shared> s) : s_(std::move(s)) {
    std::lock_guard lock(s_->mu);
    s_->drainer = true;
  }
  ~LinuxReader() override {
    std::lock_guard lock(s_->mu);
    s_->drainer = false;
    s_->queue.clear();
    s_->offset = 0;
    s_->queued = 0;
  }

  // Waits for output, writing queued input out whenever the terminal can take it.
  std::ptrdiff_t read(char* buf, std::size_t cap) override {
    // Only a read that returns output can leave more behind it: after the end, nothing waits.
    filled_ = false;
    for (;;) {
      if (s_->hung_up) return 0;
      bool want_out;
      {
        std::lock_guard lock(s_->mu);
        s_->drain_locked();
        want_out = !s_->queue.empty();
      }
      // While output flows the descriptor is read straight away; poll only when it is dry.
      // A read returns at most what the line discipline buffers (4 KiB); one that returned
      // less most likely emptied the terminal, so the next one waits in poll first instead of
      // costing a read that finds nothing.
      if (!poll_first_) {
        ssize_t n = ::read(s_->fd, buf, cap);
        if (n > 0) {
          poll_first_ = static_cast<std::size_t>(n) < std::min<std::size_t>(cap, kLineDisciplineBuffer - 1);
          filled_ = !poll_first_;
          return n;
        }
        if (n == 0) return 0;
        if (errno == EIO) return 0;  // every slave descriptor is closed: the output has ended
        if (errno != EAGAIN && errno != EINTR) return -1;
      }
      poll_first_ = false;

      pollfd fds[3] = {{s_->fd, static_cast<short>(POLLIN | (want_out ? POLLOUT : 0)), 0},
                       {s_->wake, POLLIN, 0},
                       {s_->hangup, POLLIN, 0}};
      int r = ::poll(fds, 3, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (fds[2].revents) return 0;
      if (fds[1].revents & POLLIN) clear_event(s_->wake);
      if (fds[0].revents & POLLNVAL) return -1;
    }
  }

  // The terminal's poll also takes in output still on its way through the kernel. A program
  // in the middle of its output may also be between two writes, or waiting for a processor on
  // a busy machine: output that follows within a moment counts as waiting.
  // A read that filled the line discipline's buffer was cut short by it, not by a pause of
  // the program, so more follows without a poll to ask (in a flood nearly every read fills
  // it). Should the program have paused right at that point, what masking holds back goes
  // out with its next output.
  bool more_waiting() override {
    if (filled_) return true;
    for (int timeout : {0, kOutputPauseMs}) {
      pollfd fd{s_->fd, POLLIN, 0};
      int r;
      while ((r = ::poll(&fd, 1, timeout)) < 0 && errno == EINTR) {
      }
      if (r > 0) return (fd.revents & POLLIN) != 0;
    }
    return false;
  }

 private:
  std::shared_ptr<Shared> s_;
  bool poll_first_ = false;
  bool filled_ = false;  // the last read took all the line discipline held for it
};

class LinuxMaster final : public PtyMaster {
 public:
  explicit LinuxMaster(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  ~LinuxMaster() override {
    s_->hung_up = true;
    signal_event(s_->hangup);
  }

  Result<Unit> resize(std::uint16_t rows, std::uint16_t cols) override {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    if (::ioctl(s_->fd, TIOCSWINSZ, &ws) != 0) return os_error("failed to resize the terminal", errno);
    return Unit{};
  }
  Result<std::unique_ptr<PtyWriter>> take_writer() override { return std::unique_ptr<PtyWriter>(new LinuxWriter(s_)); }
  Result<std::unique_ptr<PtyReader>> clone_reader() override { return std::unique_ptr<PtyReader>(new LinuxReader(s_)); }

  std::optional<bool> foreground_waits_for_input() override {
    const pid_t group = ::tcgetpgrp(s_->fd);
    if (group <= 0) return std::nullopt;
    // The group's leader is the program that took the terminal (the shell, at its prompt). Its
    // current system call is readable for processes of our own.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(group));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    // "running" while it runs, else the call's number and its arguments.
    char* end = nullptr;
    const long call = std::strtol(text, &end, 10);
    if (end == text) return false;
    switch (call) {
      case SYS_read:
      case SYS_pselect6:
      case SYS_ppoll:
#ifdef SYS_select
      case SYS_select:
#endif
#ifdef SYS_poll
      case SYS_poll:
#endif
      // A line editor built on an event loop (zsh's zle, fish, a shell under a multiplexer's
      // wrapper) waits here.
#ifdef SYS_epoll_wait
      case SYS_epoll_wait:
#endif
      case SYS_epoll_pwait:
#ifdef SYS_epoll_pwait2
      case SYS_epoll_pwait2:
#endif
        return true;
      default: return false;
    }
  }

 private:
  std::shared_ptr<Shared> s_;
};

class LinuxSlave final : public PtySlave {
 public:
  explicit LinuxSlave(int fd) : fd_(fd) {}
  ~LinuxSlave() override { close_fd(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// What the keeper tells the application while the program starts.
struct SpawnMessage {
  enum Kind : int { kProgram = 1, kExecFailed = 2 };
  int kind;
  int value;  // the program's id, or the errno of the failure
};

// The program under its keeper (session_reaper.hpp). Ending it ends everything the
// program started, wherever it went.
class LinuxChild final : public PtyChild {
 public:
  LinuxChild(pid_t keeper, pid_t program) : keeper_(keeper), program_(program) {}
  ~LinuxChild() override {
    if (!ended_) kill();
  }
  std::optional<int> pid() const override {
    if (ended_) return std::nullopt;
    return program_;
  }
  Result<Unit> kill() override {
    if (ended_) return Unit{};
    ended_ = true;
    end_keeper(keeper_, kKeeperGraceMs);
    return Unit{};
  }

 private:
  static constexpr int kKeeperGraceMs = 5000;
  pid_t keeper_;
  pid_t program_;
  bool ended_ = false;
};

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class LinuxPtySystem final : public PtySystem {
 public:
  Result<PtyPair> open(std::uint16_t rows, std::uint16_t cols) override {
    auto s = std::make_shared<Shared>();
    s->fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s->fd < 0) return os_error("failed to open a pseudo-terminal", errno);
    if (::grantpt(s->fd) != 0 || ::unlockpt(s->fd) != 0) return os_error("failed to open a pseudo-terminal", errno);
    char name[128];
    if (::ptsname_r(s->fd, name, sizeof name) != 0) return os_error("failed to open a pseudo-terminal", errno);
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return os_error("failed to open the pseudo-terminal's slave side", errno);
    auto slave_handle = std::make_unique<LinuxSlave>(slave);

    termios t;
    if (::tcgetattr(slave, &t) == 0) {
      t.c_iflag |= IUTF8;  // erase whole characters, not bytes, in line editing
      ::tcsetattr(slave, TCSANOW, &t);
    }
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    if (::ioctl(s->fd, TIOCSWINSZ, &ws) != 0) return os_error("failed to size the pseudo-terminal", errno);

    int fl = ::fcntl(s->fd, F_GETFL);
    if (fl < 0 || ::fcntl(s->fd, F_SETFL, fl | O_NONBLOCK) != 0) return os_error("failed to open a pseudo-terminal", errno);
    s->hangup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->hangup < 0 || s->wake < 0) return os_error("failed to open a pseudo-terminal", errno);

    PtyPair pair;
    pair.master = std::make_unique<LinuxMaster>(std::move(s));
    pair.slave = std::move(slave_handle);
    return pair;
  }

  Result<std::unique_ptr<PtyChild>> spawn(PtySlave& slave_base, const SpawnCommand& cmd) override {
    auto& slave = static_cast<LinuxSlave&>(slave_base);
    auto file = resolve_program(cmd.program, cmd.env.get("PATH"));
    if (!file) return os_error("failed to spawn " + cmd.program, ENOENT);
    const std::string& path = *file;
    std::optional<std::string> cwd = resolve_cwd(cmd.cwd, cmd.env.get("HOME"));

    // Everything the child needs is built before the fork: between fork and exec only
    // async-signal-safe calls are made.
    std::vector<std::string> env_text;
    env_text.reserve(cmd.env.vars().size());
    for (const auto& [k, v] : cmd.env.vars()) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text;
    argv_text.push_back(cmd.program);
    for (const auto& a : cmd.args) argv_text.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The keeper reports the program's id, the program a failed exec, both through this
    // pipe; it reaches its end once the keeper has let go of it and the exec succeeded.
    int msgpipe[2];
    if (::pipe2(msgpipe, O_CLOEXEC) != 0) return os_error("failed to spawn " + cmd.program, errno);
    const int slave_fd = slave.fd();
    const int lifeline = lifeline_read_fd();
    const long max_fd = ::sysconf(_SC_OPEN_MAX);

    pid_t keeper = ::fork();
    if (keeper < 0) {
      int err = errno;
      ::close(msgpipe[0]);
      ::close(msgpipe[1]);
      return os_error("failed to spawn " + cmd.program, err);
    }
    if (keeper == 0) {
      // Default signal handling: nothing of ours is inherited. The keeper's own signals
      // stay blocked from here on, so that none is lost before it listens for them.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
      sigset_t keep;
      sigemptyset(&keep);
      sigaddset(&keep, SIGCHLD);
      sigaddset(&keep, SIGTERM);
      sigaddset(&keep, SIGINT);
      sigaddset(&keep, SIGHUP);
      ::sigprocmask(SIG_SETMASK, &keep, nullptr);
      ::setpgid(0, 0);  // signals meant for the application's process group are its own
      ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

      // _Fork: no fork handlers of the application's libraries run in the keeper.
      pid_t program = ::_Fork();
      if (program == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int err = 0;
        if (::setsid() < 0 || ::ioctl(slave_fd, TIOCSCTTY, 0) != 0) err = errno;
        if (!err && (::dup2(slave_fd, 0) < 0 || ::dup2(slave_fd, 1) < 0 || ::dup2(slave_fd, 2) < 0)) err = errno;
        if (!err) {
          if (slave_fd > 2) ::close(slave_fd);
          if (cwd && ::chdir(cwd->c_str()) != 0) {
            // The folder went away since it was checked: start where we are.
          }
          // Descriptors other libraries opened without close-on-exec stay out of the program.
          if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0) {
            for (long fd = 3; fd < max_fd; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
          }
          ::execve(path.c_str(), argv.data(), envp.data());
          err = errno;
        }
        SpawnMessage m{SpawnMessage::kExecFailed, err};
        [[maybe_unused]] auto w = ::write(msgpipe[1], &m, sizeof m);
        ::_exit(127);
      }
      SpawnMessage m = program < 0 ? SpawnMessage{SpawnMessage::kExecFailed, errno}
                                   : SpawnMessage{SpawnMessage::kProgram, static_cast<int>(program)};
      [[maybe_unused]] auto w = ::write(msgpipe[1], &m, sizeof m);
      if (program < 0) ::_exit(127);
      // Keep nothing of the application open but the lifeline: not the terminal (its
      // output must end when the program's side closes), nor our standard streams.
      int lf = lifeline >= 0 ? ::fcntl(lifeline, F_DUPFD_CLOEXEC, 3) : -1;
      int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      unsigned first = 3, last = lf >= 0 ? static_cast<unsigned>(lf) : ~0U;
      if (lf > 3 && ::syscall(SYS_close_range, first, last - 1, 0U) != 0)
        for (long fd = first; fd < lf; ++fd) ::close(static_cast<int>(fd));
      if (::syscall(SYS_close_range, lf >= 0 ? last + 1 : first, ~0U, 0U) != 0)
        for (long fd = lf >= 0 ? lf + 1 : first; fd < max_fd; ++fd) ::close(static_cast<int>(fd));
      run_keeper(lf);
    }
    ::close(msgpipe[1]);
    pid_t program = -1;
    int child_err = 0;
    for (;;) {
      SpawnMessage m{};
      ssize_t n = ::read(msgpipe[0], &m, sizeof m);
      if (n < 0 && errno == EINTR) continue;
      if (n != static_cast<ssize_t>(sizeof m)) break;
      if (m.kind == SpawnMessage::kProgram) program = m.value;
      else child_err = m.value ? m.value : EIO;
    }
    ::close(msgpipe[0]);
    for (auto& e : env_text) explicit_bzero(e.data(), e.size());  // may hold injected secrets
    if (child_err || program < 0) {
      end_keeper(keeper, 1000);
      return os_error("failed to spawn " + cmd.program, child_err ? child_err : EIO);
    }
    return std::unique_ptr<PtyChild>(new LinuxChild(keeper, program));
  }
};

}  // namespace

std::shared_ptr<PtySystem> system_pty() {
  static auto sys = std::make_shared<LinuxPtySystem>();
  return sys;
}

Env Env::from_process() {
  std::vector<Var> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // What the program set for the libraries it runs is not the user's environment.
    if (platform::is_own_variable(kv.substr(0, eq))) continue;
    vars.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  // The first of duplicate names wins, as getenv() sees it.
  Env env;
  for (auto& [k, v] : vars)
    if (!env.get(k)) env.vars_.emplace_back(std::move(k), std::move(v));
  return env;
}

const std::string* Env::get(std::string_view name) const {
  for (const auto& [k, v] : vars_)
    if (k == name) return &v;
  return nullptr;
}

void Env::set(std::string name, std::string value) {
  for (auto& [k, v] : vars_) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  vars_.emplace_back(std::move(name), std::move(value));
}

void Env::wipe() {
  for (auto& [k, v] : vars_)
    if (!v.empty()) explicit_bzero(v.data(), v.size());
}

void Env::remove(std::string_view name) {
  std::erase_if(vars_, [&](const Var& kv) { return kv.first == name; });
}

std::optional<std::string> resolve_program(const std::string& program, const std::string* path) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (program[0] == '/') return program;
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) return std::string(buf) + "/" + program;
    return program;
  }
  return find_in_path(program, path);
}

std::optional<std::string> resolve_cwd(const std::optional<std::string>& cwd, const std::string* home) {
  if (cwd && !cwd->empty() && is_dir(*cwd)) {
    if ((*cwd)[0] == '/') return *cwd;
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) return std::string(buf) + "/" + *cwd;
    return *cwd;
  }
  if (home && !home->empty() && is_dir(*home)) return *home;
  return std::nullopt;
}

}  // namespace qv::pty
