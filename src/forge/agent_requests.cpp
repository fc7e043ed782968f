#include "forge/agent_requests.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>

#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"
#include "forge/gateway.hpp"

namespace qv::forge {

namespace {

using fsx::UniqueFd;

// The extension "json" in any letter case; a name whose only "." comes first has none.
bool is_request_name(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 5) return false;
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "json";
}

UniqueFd open_dir_at(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// <base>/.quorvale/forge, each step taken without following a link; invalid when absent.
UniqueFd open_forge_dir(const std::string& base) {
  UniqueFd b(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!b.valid()) return {};
  UniqueFd q = open_dir_at(b.get(), ".quorvale");
  if (!q.valid()) return {};
  return open_dir_at(q.get(), "forge");
}

// The request files of the folder that are regular files, sorted by name.
std::vector<std::string> request_files(int requests_fd) {
  std::vector<std::string> names;
  UniqueFd listing(::dup(requests_fd));
  if (!listing.valid()) return names;
  DIR* d = ::fdopendir(listing.get());
  if (!d) return names;
  listing.release();
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!is_request_name(name)) continue;
    struct stat st {};
    if (::fstatat(requests_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Renames `name` in `from_fd` to a name that `make_name(n)` gives in `to_fd`, never replacing
// anything there; the name it got, or "" with errno set.
template <class MakeName>
std::string move_into(int from_fd, const std::string& name, int to_fd, MakeName make_name) {
  for (int n = 1; n < 1000; ++n) {
    std::string target = make_name(n);
    if (::renameat2(from_fd, name.c_str(), to_fd, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EINVAL) {
      // A file system without no-replace renames: a hard link cannot replace either.
      if (::linkat(from_fd, name.c_str(), to_fd, target.c_str(), 0) == 0) {
        ::unlinkat(from_fd, name.c_str(), 0);
        return target;
      }
    }
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

// Claims a request inside its own folder: renamed to a hidden name that is no request, so
// that no other caller takes it and what is read and removed is the file that was claimed,
// even if an agent writes a new request of that name meanwhile. The hidden name must fit in
// a directory entry wherever the request's own name does: a long name is cut (at a character
// boundary, as it may show in an error text), and cut names that meet get numbers.
std::string claim(int requests_fd, const std::string& name) {
  const std::string pid = std::to_string(::getpid());
  return move_into(requests_fd, name, requests_fd, [&](int n) {
    const std::string tail = "." + pid + (n == 1 ? "" : "-" + std::to_string(n)) + ".taking";
    std::size_t keep = std::min(name.size(), std::size_t(NAME_MAX) - 1 - tail.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return "." + name.substr(0, keep) + tail;
  });
}

// Sets a request that cannot be read aside in the sibling folder "failed" (never through a
// link); the path it is left at, below the forge folder.
std::string set_aside(int forge_fd, int requests_fd, const std::string& claimed, const std::string& name) {
  UniqueFd failed;
  if (::mkdirat(forge_fd, "failed", 0700) == 0 || errno == EEXIST) failed = open_dir_at(forge_fd, "failed");
  if (failed.valid()) {
    auto dot = name.rfind('.');
    std::string aside = move_into(requests_fd, claimed, failed.get(), [&](int n) {
      return n == 1 ? name : name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
    });
    if (!aside.empty()) return "failed/" + aside;
  }
  return "requests/" + claimed;
}

// The whole claimed file, or the errno that stops it being read.
int read_claimed(int dir_fd, const std::string& name, std::string& out) {
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxRequestBytes) return EFBIG;
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxRequestBytes) return EFBIG;
  }
}

}  // namespace

nlohmann::ordered_json take_agent_request(const std::vector<std::string>& dirs, const std::filesystem::path& home,
                                          const std::filesystem::path& app_data) {
  std::vector<std::string> candidates = dirs;
  candidates.push_back(fsx::utf8_lossy(home.native()));
  candidates.push_back(fsx::utf8_lossy(app_data.native()));

  std::set<std::string> seen;
  for (const auto& base : candidates) {
    if (base.empty() || base.find("..") != std::string::npos || base.find('\0') != std::string::npos) continue;
    if (!seen.insert(base).second) continue;
    UniqueFd forge_dir = open_forge_dir(base);
    if (!forge_dir.valid()) continue;
    UniqueFd requests = open_dir_at(forge_dir.get(), "requests");
    if (!requests.valid()) continue;
    for (const std::string& name : request_files(requests.get())) {
      // Gone meanwhile (another caller took it), or a folder we may not change: a request
      // that cannot be claimed cannot be removed either, so it is left for what follows.
      std::string claimed = claim(requests.get(), name);
      if (claimed.empty()) continue;

      std::string content;
      int err = read_claimed(requests.get(), claimed, content);
      if (!err && !fsx::is_valid_utf8(content)) err = -1;
      if (err) {
        std::string reason = err == -1 ? "stream did not contain valid UTF-8" : fsx::os_error_text(err);
        fail(reason + " (request moved to " + base + "/.quorvale/forge/" + set_aside(forge_dir.get(), requests.get(), claimed, name) + ")");
      }
      // Taken: the claimed file goes (a failure to remove it leaves it under its hidden name).
      ::unlinkat(requests.get(), claimed.c_str(), 0);

      std::size_t skip = 0;
      while (content.compare(skip, 3, "\xEF\xBB\xBF") == 0) skip += 3;
      std::string stem = name.substr(0, name.rfind('.'));
      nlohmann::ordered_json out;
      out["dir"] = base;
      out["id"] = fsx::is_valid_utf8(stem) ? stem : std::string();
      out["content"] = content.substr(skip);
      return out;
    }
  }
  return nullptr;
}

}  // namespace qv::forge
