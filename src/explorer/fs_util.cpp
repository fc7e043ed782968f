#include "explorer/fs_util.hpp"

#include <cstring>
#include <unistd.h>

namespace qv::fsx {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r: returns the message, which may or may not live in buf.
  const char* msg = ::strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

std::string read_all(int fd) {
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

double time_to_ms(const struct timespec& t) {
  if (t.tv_sec < 0) return 0.0;
  long long ms = static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  return static_cast<double>(ms);
}

}  // namespace qv::fsx
