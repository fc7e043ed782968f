// The pseudo-terminal layer on Linux: /dev/ptmx, fork + exec with the slave as the
// controlling terminal of a new session under a keeper process (session_reaper.hpp),
// poll + non-blocking reads and writes, the output read ahead on a thread of each reader.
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
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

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
// Output read ahead of a session: room for the program to go on writing while a piece is
// masked and handed on.
constexpr std::size_t kReadAhead = 64 * 1024;
// The most one read takes: more than the line discipline ever holds.
constexpr std::size_t kPacketData = 16 * 1024;
// While output floods, a session waiting for it is woken once this much has been read ahead.
constexpr std::size_t kHandOver = 32 * 1024;

// The terminal's output, read ahead by a thread of its own into a bounded buffer: the
// program goes on writing while the session masks and hands on what was read before, and
// the session takes everything gathered meanwhile in one piece. A full buffer is left
// alone until the session takes from it, so a session that stops reading still holds its
// program back, with at most this much more output held per session. The same thread writes
// the queued input out as the terminal takes it.
class LinuxReader final : public PtyReader {
 public:
  explicit LinuxReader(std::shared_ptr<Shared> s) : s_(std::move(s)), ring_(new char[kReadAhead]) {
    std::lock_guard lock(s_->mu);
    s_->drainer = true;
  }
  ~LinuxReader() override {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mu_);
        stop_ = true;
      }
      signal_event(room_);
      thread_.join();
    }
    close_fd(room_);
    std::lock_guard lock(s_->mu);
    s_->drainer = false;
    s_->queue.clear();
    s_->offset = 0;
    s_->queued = 0;
  }

  Result<Unit> start() {
    room_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (room_ < 0) return os_error("failed to read the terminal", errno);
    try {
      thread_ = std::thread([this] { read_ahead(); });
    } catch (const std::system_error& e) {
      return os_error("failed to read the terminal", e.code().value());
    }
    return Unit{};
  }

  // Hands over what was read ahead (up to `cap` bytes), waiting for output when there is none.
  std::ptrdiff_t read(char* buf, std::size_t cap) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return size_ > 0 || ended_; });
    if (s_->hung_up) return 0;
    if (size_ == 0) return result_;
    const std::size_t n = std::min(cap, size_);
    const std::size_t from = start_;
    // Copied without the lock, so that the thread reading ahead does not wait for it: it
    // writes only past the buffered bytes, and these stay buffered until they are released.
    taking_ = n;
    lock.unlock();
    const std::size_t first = std::min(n, kReadAhead - from);
    std::memcpy(buf, ring_.get() + from, first);
    std::memcpy(buf + first, ring_.get(), n - first);
    lock.lock();
    const bool was_full = size_ == kReadAhead;
    start_ = (start_ + n) % kReadAhead;
    size_ -= n;
    taking_ = 0;
    lock.unlock();
    if (was_full) signal_event(room_);
    return static_cast<std::ptrdiff_t>(n);
  }

  // Output already read ahead is waiting. So is output that the last read cut short at the
  // line discipline's buffer (in a flood nearly every read fills it): more follows without a
  // poll to ask. Otherwise a program in the middle of its output may be between two writes,
  // or waiting for a processor on a busy machine: output that follows within a moment counts
  // as waiting. Should the program have paused right after a full read, what masking holds
  // back goes out with its next output.
  bool more_waiting() override {
    std::unique_lock lock(mu_);
    if (size_ > 0 || filled_) return true;
    if (ended_) return false;
    cv_.wait_for(lock, std::chrono::milliseconds(kOutputPauseMs), [&] { return size_ > 0 || ended_; });
    return size_ > 0;
  }

 private:
  // The terminal discarded the output on its way to us (an interrupt key, a program that
  // flushed its output): what was read ahead and not yet handed over goes too, so that the
  // program's next output (a prompt) comes without the flood it cut short.
  void take_status(char status) {
    if (!(status & TIOCPKT_FLUSHWRITE)) return;
    std::lock_guard lock(mu_);
    size_ = taking_;
    filled_ = false;
  }

  void finish(std::ptrdiff_t result) {
    {
      std::lock_guard lock(s_->mu);
      // Nothing reads the slave side any more: input could never be taken.
      s_->drainer = false;
      s_->queue.clear();
      s_->offset = 0;
      s_->queued = 0;
    }
    std::lock_guard lock(mu_);
    ended_ = true;
    result_ = result;
    cv_.notify_all();
  }

  void read_ahead() {
    bool poll_first = false;
    bool hung_up_seen = false;  // the program side has closed: only a read tells what is left
    for (;;) {
      bool want_out;
      {
        std::lock_guard lock(s_->mu);
        s_->drain_locked();
        want_out = !s_->queue.empty();
      }
      char* at;
      std::size_t room;
      {
        std::lock_guard lock(mu_);
        if (stop_) return;
        if (size_ == 0) start_ = 0;  // the next reads go into one contiguous stretch
        // The free stretch after the buffered bytes; this thread alone writes into it.
        const std::size_t end = (start_ + size_) % kReadAhead;
        room = size_ == kReadAhead ? 0 : (end >= start_ ? kReadAhead - end : start_ - end);
        at = ring_.get() + end;
      }
      if (s_->hung_up) return finish(0);
      // While output flows the descriptor is read straight away; poll only when it is dry.
      // A read returns at most what the line discipline buffers (4 KiB); one that returned
      // less most likely emptied the terminal, so the next one waits in poll first instead of
      // costing a read that finds nothing.
      if (room > 0 && !poll_first) {
        const ssize_t got = ::read(s_->fd, packet_.get(), std::min(room, kPacketData) + 1);
        if (got > 0 && packet_[0] != TIOCPKT_DATA) {
          take_status(packet_[0]);
          continue;
        }
        const ssize_t n = got > 0 ? got - 1 : got;
        if (n > 0) std::memcpy(at, packet_.get() + 1, static_cast<std::size_t>(n));
        if (n > 0) {
          const bool filled = static_cast<std::size_t>(n) >= std::min(room, kLineDisciplineBuffer - 1);
          poll_first = !filled;
          std::lock_guard lock(mu_);
          size_ += static_cast<std::size_t>(n);
          filled_ = filled;
          // A read that emptied the terminal is handed over at once (a typed echo, the last of a
          // burst); in a flood the session is woken once per larger piece, not for every read.
          if (!filled || size_ >= kHandOver || size_ == kReadAhead) cv_.notify_all();
          continue;
        }
        if (got == 0) return finish(0);
        if (n == 0) {  // no output after all: wait for some
          poll_first = true;
          continue;
        }
        if (errno == EIO) return finish(0);  // every slave descriptor is closed: the output has ended
        if (errno != EAGAIN && errno != EINTR) return finish(-1);
        if (errno == EAGAIN) {
          std::lock_guard lock(mu_);
          filled_ = false;
        }
      }
      poll_first = false;
      {
        std::lock_guard lock(mu_);
        if (size_ > 0) cv_.notify_all();  // nothing more to add to it for now
      }

      // With the buffer full the terminal is only watched for room for input and for news of
      // discarded output, and not at all once it has hung up (it would report that at once,
      // again and again).
      const short events = static_cast<short>(
          room > 0 ? POLLIN | (want_out ? POLLOUT : 0) : hung_up_seen ? 0 : POLLPRI | (want_out ? POLLOUT : 0));
      pollfd fds[4] = {{events ? s_->fd : -1, events, 0},
                       {s_->wake, POLLIN, 0},
                       {s_->hangup, POLLIN, 0},
                       {room_, POLLIN, 0}};
      int r = ::poll(fds, 4, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return finish(-1);
      }
      if (fds[2].revents) return finish(0);
      if (fds[1].revents & POLLIN) clear_event(s_->wake);
      if (fds[3].revents & POLLIN) clear_event(room_);
      if (fds[0].revents & POLLNVAL) return finish(-1);
      if (room == 0 && (fds[0].revents & POLLPRI)) {
        // Only the news is read: with no room, a read takes no output.
        char status;
        if (::read(s_->fd, &status, 1) == 1 && status != TIOCPKT_DATA) take_status(status);
      }
      if (room == 0 && (fds[0].revents & (POLLHUP | POLLERR))) hung_up_seen = true;
    }
  }

  std::shared_ptr<Shared> s_;
  int room_ = -1;  // signalled when the session took from a full buffer, or to stop
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;  // output arrived, or the output ended
  std::unique_ptr<char[]> ring_;
  std::unique_ptr<char[]> packet_{new char[kPacketData + 1]};  // a read: its status byte, then the output
  std::size_t start_ = 0, size_ = 0;  // the bytes read ahead, from start_ on, wrapping around
  std::size_t taking_ = 0;  // the first of them, being handed over
  bool filled_ = false;  // the last read took all the line discipline held for it
  bool ended_ = false;
  std::ptrdiff_t result_ = 0;  // what read answers once the buffer is empty after the end
  bool stop_ = false;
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
  Result<std::unique_ptr<PtyReader>> clone_reader() override {
    auto reader = std::make_unique<LinuxReader>(s_);
    if (auto started = reader->start(); failed(started)) return std::get<1>(started);
    return std::unique_ptr<PtyReader>(std::move(reader));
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

    // Packet mode: the terminal tells its reader when it discards output (an interrupt key
    // does that), so that what was read ahead of it can be discarded as well.
    int one = 1;
    if (::ioctl(s->fd, TIOCPKT, &one) != 0) return os_error("failed to open a pseudo-terminal", errno);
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
