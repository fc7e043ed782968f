/*
 * Derives the application's folders from environment variables and checks that a folder is private
 * to the user. Paths::from_environment only computes paths; making the folder on disk is the
 * separate step of ensure_private_dir. The downloads folder is not stored but parsed out of
 * user-dirs.dirs, with home and config_home of the same Paths as starting points.
 */
#include "platform/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, const std::string& fallback) {
  // A variable set to nothing counts as unset and gives the fallback.
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// The text of a small regular file, or "" (missing, not a regular file, too large); a
// pipe planted there is not waited on.
std::string read_small_file(const fs::path& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= limit) {
    char buf[4096];
    ssize_t n;
    // The file can grow after fstat, so the limit is checked again while reading; a text that
    // passes it is dropped whole, not cut.
    while (out.size() <= limit && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) out.clear();
  }
  ::close(fd);
  return out;
}

// Reads XDG_DOWNLOAD_DIR from user-dirs.dirs ("$HOME/Downloads" form).
fs::path xdg_download_dir(const fs::path& home, const fs::path& config_home) {
  std::istringstream in(read_small_file(config_home / "user-dirs.dirs", 64 * 1024));
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = home.string() + v.substr(5);
    // Only an absolute path ends the search; otherwise a later line may still match. With home
    // /home/u, "$HOME/Files" becomes /home/u/Files.
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return home / "Downloads";
}

}  // namespace

Paths Paths::from_environment() {
  Paths p;
  p.home = env_or("HOME", "/");
  fs::path data_home = env_or("XDG_DATA_HOME", (p.home / ".local" / "share").string());
  fs::path config_home = env_or("XDG_CONFIG_HOME", (p.home / ".config").string());
  p.app_data = data_home / kAppIdentifier;
  p.config_home = config_home;
  fs::path runtime = env_or("XDG_RUNTIME_DIR", "");
  if (!runtime.empty() && fs::is_directory(runtime)) {
    p.temp = runtime / "quorvale";
  } else {
    // The user id keeps users who share /tmp from getting the same folder.
    p.temp = fs::path(env_or("TMPDIR", "/tmp")) / ("quorvale-" + std::to_string(::getuid()));
  }
  return p;
}

fs::path Paths::downloads() const {
  return xdg_download_dir(home, config_home.empty() ? home / ".config" : config_home);
}

std::string ensure_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")";
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) {
    return std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")";
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    return "temporary folder " + dir.string() + " is not a private folder of this user";
  }
  return "";
}

}  // namespace qv
