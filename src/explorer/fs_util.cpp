#include "explorer/fs_util.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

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

std::optional<std::string> read_regular_file(int dirfd, const std::string& name, std::uint64_t limit,
                                             bool follow_links) {
  // O_NONBLOCK: opening a pipe that has no writer, or a device, must not wait; what was
  // opened is looked at (fstat) before a byte is read.
  const int nofollow = follow_links ? 0 : O_NOFOLLOW;
  UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | nofollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (is_not_found(errno)) return std::nullopt;
    if (errno == ELOOP && !follow_links) fail(name + " is not a regular file (a symbolic link)");
    fail_errno(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail_errno(errno);
  if (S_ISDIR(st.st_mode)) fail_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) fail(name + " is not a regular file");
  auto too_large = [&] { fail(name + " is larger than " + std::to_string(limit / (1024 * 1024)) + " MiB"); };
  if (static_cast<std::uint64_t>(st.st_size) > limit) too_large();
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    // The file may grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > limit) too_large();
    out.append(buf, static_cast<std::size_t>(n));
  }
}

namespace {

constexpr std::size_t kTempRandomHex = 12;

// The name of replace_file's temporary file for `name`, up to its random part.
std::string temp_prefix(const std::string& name) { return std::string(1, '.').append(name, 0, 200).append(".tmp-"); }

}  // namespace

void remove_replace_leftovers(int dirfd, const std::string& name) {
  const std::string prefix = temp_prefix(name);
  UniqueFd listing(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return;
  std::vector<std::string> leftovers;
  try {
    DirStream d{std::move(listing)};
    while (const char* n = d.next()) {
      const std::string_view entry(n);
      if (entry.size() != prefix.size() + kTempRandomHex || entry.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string_view random = entry.substr(prefix.size());
      if (random.find_first_not_of("0123456789abcdef") == std::string_view::npos) leftovers.emplace_back(entry);
    }
  } catch (const FsError&) {
    return;
  }
  // A link or anything else of that name is removed itself, never what it points to.
  for (const auto& n : leftovers) ::unlinkat(dirfd, n.c_str(), 0);
}

void replace_file(int dirfd, const std::string& name, std::string_view data, mode_t mode) {
  struct stat old {};
  if (::fstatat(dirfd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(old.st_mode)) fail_errno(EISDIR);
    if (S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  }
  UniqueFd fd;
  std::string tmp;
  for (int attempt = 0; !fd.valid(); ++attempt) {
    unsigned char r[kTempRandomHex / 2];
    if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) fail_errno(errno);
    static const char hex[] = "0123456789abcdef";
    tmp = temp_prefix(name);
    for (unsigned char b : r) {
      tmp += hex[b >> 4];
      tmp += hex[b & 15];
    }
    fd = UniqueFd(::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666));
    if (!fd.valid() && (errno != EEXIST || attempt > 8)) fail_errno(errno);
  }
  auto drop = [&](int err) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    fail_errno(err);
  };
  if (int err = write_all(fd.get(), data)) drop(err);
  // Permissions the umask took away from an existing file's copy are given back.
  if (S_ISREG(old.st_mode) && ::fchmod(fd.get(), mode) != 0) drop(errno);
  if (::fsync(fd.get()) != 0) drop(errno);
  fd.reset();
  if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) drop(errno);
  ::fsync(dirfd);  // the rename itself, durable; a folder opened O_PATH cannot, which is no failure
}

UniqueFd open_dir_for_reading(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail_errno(errno);
  return UniqueFd(fd);
}

void remove_tree(int parent, const char* name) {
  {
    DirStream d{open_dir_for_reading(parent, name)};
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    while (const char* n = d.next()) {
      struct stat st {};
      if (::fstatat(d.fd(), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        fail_errno(errno);
      }
      entries.emplace_back(n, S_ISDIR(st.st_mode));
    }
    for (const auto& [n, is_dir] : entries) {
      if (is_dir) {
        remove_tree(d.fd(), n.c_str());
      } else if (::unlinkat(d.fd(), n.c_str(), 0) != 0 && errno != ENOENT) {
        fail_errno(errno);
      }
    }
  }
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) fail_errno(errno);
}

void copy_contents(int in, int out) {
  bool fallback = false;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        fallback = true;
        break;
      }
      fail_errno(errno);
    }
  }
  if (fallback) {
    char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        fail_errno(errno);
      }
      if (int err = write_all(out, std::string_view(buf, static_cast<std::size_t>(n)))) fail_errno(err);
    }
  }
}

UniqueFd anonymous_temp_file() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp == '/' ? tmp : "/tmp";
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.valid()) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR) fail_errno(errno);
  // A file system without unnamed files: a fresh name, removed at once.
  std::string name = dir + "/quorvale-XXXXXX";
  fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) fail_errno(errno);
  ::unlink(name.c_str());
  return fd;
}

void append_json_double(std::string& out, double v) {
  // Whole numbers below 10^15 (every file time, nearly every size) are exact, and the
  // shortest text of such a number is its digits: written without the general search.
  if (v >= 0 && v < 1e15 && v == std::floor(v)) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(v)).ptr);
    out += ".0";
    return;
  }
  out += nlohmann::json(v).dump();
}

double time_to_ms(const struct timespec& t) {
  if (t.tv_sec < 0) return 0.0;
  long long ms = static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  return static_cast<double>(ms);
}

}  // namespace qv::fsx
