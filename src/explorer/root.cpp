/*
 * Turns a workspace root and a relative path into a list of link-free names below the canonical
 * root, and opens such names again later. Resolution walks the names one at a time with a handle
 * on the current folder, expanding links itself, and any absolute target or climb above the root
 * is mapped back below it or refused. The result shares ownership of the root handle, and later
 * opens start from that handle and follow no link, so a folder swapped for a link after resolution
 * makes the open fail. One process-wide flag remembers whether openat2 is usable.
 */
#include "explorer/root.hpp"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <deque>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "explorer/utf8.hpp"

namespace qv::fsx {

namespace {

// The kernel refuses more than 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

// Empty pieces vanish, so "a//b/" gives "a" and "b", but "." and ".." are kept because the
// resolver has to interpret them in link targets.
std::vector<std::string> split_slash(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// realpath needs the whole path to exist. err is written on both outcomes, 0 on success, so
// callers test it and not the returned text.
std::string canonical(const std::string& path, int& err) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) {
    err = errno;
    return {};
  }
  std::string out(r);
  std::free(r);
  err = 0;
  return out;
}

// Whether `path` (canonical) is the root or lies below it, compared name by name.
bool lies_inside(std::string_view path, std::string_view root) {
  // The general test below would look for a slash right after the root's own, so "/etc" would fail
  // against "/".
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.compare(0, root.size(), root) != 0) return false;
  // The next byte must end a name: with root "/ws", "/ws/a" is inside and "/ws2" is not.
  return path.size() == root.size() || path[root.size()] == '/';
}

std::vector<std::string> parts_below(std::string_view path, std::string_view root) {
  return split_slash(path.substr(root == "/" ? 0 : root.size()));
}

// A link target or a path that climbed out of the root, judged by where it finally leads:
// its parts below the root, or "invalid path". A target that cannot be opened is judged by
// its folder, like a missing name.
std::vector<std::string> map_outside_path(const std::string& target, const Root& root) {
  int err = 0;
  std::string c = canonical(target, err);
  if (err == 0) {
    if (!lies_inside(c, root.path)) fail(kInvalidPath);
    return parts_below(c, root.path);
  }
  std::string t = target;
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  std::size_t slash = t.rfind('/');
  if (slash == std::string::npos) fail(kInvalidPath);
  std::string base = t.substr(slash + 1);
  std::string dir = slash == 0 ? "/" : t.substr(0, slash);
  // Such a base is no entry name that could be appended to a folder, so the error of the first
  // lookup, still in err, is reported.
  if (base.empty() || base == "." || base == "..") fail_errno(err);
  std::string cdir = canonical(dir, err);
  if (err != 0) fail_errno(err);
  if (!lies_inside(cdir, root.path)) fail(kInvalidPath);
  auto parts = parts_below(cdir, root.path);
  // The base itself is unchecked and may be a dangling link; the caller's walk examines each
  // returned name again. With root "/ws", a missing "/ws/d/new" gives "d" and "new".
  parts.push_back(base);
  return parts;
}

std::string join_path(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const auto& p : parts) {
    if (out.empty() || out.back() != '/') out += '/';
    out += p;
  }
  return out;
}

std::shared_ptr<const Root> open_root(const std::string& root) {
  int err = 0;
  std::string c = canonical(root, err);
  if (err != 0) fail_errno(err);
  int fd = ::open(c.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_errno(errno);
  auto r = std::make_shared<Root>();
  r->path = std::move(c);
  r->fd = UniqueFd(fd);
  return r;
}

}  // namespace

std::vector<std::string> parse_rel(std::string_view rel) {
  if (!rel.empty() && (rel.front() == '/' || rel.front() == '\\')) fail(kInvalidPath);
  // The rule looks at two characters only: "C:x" and also a plain name like "a:b" are refused,
  // "1:x" is not.
  if (rel.size() >= 2 && std::isalpha(static_cast<unsigned char>(rel[0])) && rel[1] == ':') fail(kInvalidPath);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(start, end - start);
    if (part == "..") fail(kInvalidPath);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

int open_beneath(int dirfd, const std::string& rel, int flags) {
  // openat2 lets the kernel hold the whole lookup beneath the folder with no link
  // followed; older kernels get the same rule by stepping name by name.
  static std::atomic<bool> have_openat2{true};
  // openat2 rejects an empty path, so the folder itself is reopened through ".".
  if (rel.empty()) return ::openat(dirfd, ".", flags | O_CLOEXEC);
  if (have_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      long fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN means a concurrent rename or mount kept the kernel from vouching for the lookup;
      // trying again is the expected answer.
      if (errno == EAGAIN || errno == EINTR) continue;
      // ENOSYS: no openat2 in this kernel; EPERM: a sandbox that filters it.
      if (errno != ENOSYS && errno != EPERM) return -1;
      break;
    }
    // Relaxed order suffices because the flag guards no other data; a thread that misses the store
    // makes one extra failing call.
    have_openat2.store(false, std::memory_order_relaxed);
  }
  auto names = split_slash(rel);
  UniqueFd cur(::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur.valid()) return -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "." || names[i] == "..") {
      errno = EXDEV;
      return -1;
    }
    bool last = i + 1 == names.size();
    // The caller's flags apply to the last name alone; the folders before it are opened merely as
    // starting points for the next step.
    int f = last ? flags : O_PATH | O_DIRECTORY;
    int fd = ::openat(cur.get(), names[i].c_str(), f | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    cur.reset(fd);
  }
  return cur.release();
}

UniqueFd Resolved::open_parent(int* err) const {
  // For "a/b/c" this is "a/b". For a single name or the root it is empty, which opens the root.
  // *err is written only on failure.
  std::vector<std::string> dir(parts.begin(), parts.empty() ? parts.end() : parts.end() - 1);
  int fd = open_beneath(root->fd.get(), join_rel(dir), O_PATH | O_DIRECTORY);
  if (fd < 0) {
    if (!err) fail_errno(errno);
    *err = errno;
  }
  return UniqueFd(fd);
}

std::string Resolved::path() const { return join_path(root->path, parts); }

Resolved resolve_in_root(const std::string& root, const std::string& rel, Follow follow) {
  if (root.empty()) fail(kNoWorkspaceRoot);
  auto wanted = parse_rel(rel);
  auto r = open_root(root);

  std::deque<std::string> queue(wanted.begin(), wanted.end());
  std::vector<std::string> stack;  // real folders below the root, walked so far
  UniqueFd cur(::openat(r->fd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur.valid()) fail_errno(errno);
  // Whether the name being looked at is the last one of the caller's own `rel` (and not a
  // part of a link's target that merely ends the queue for now).
  std::size_t own_left = queue.size();
  int links = 0;

  // The stack and cur must change together, since cur is the handle on the folder the stack names.
  // The new names go ahead of those still waiting.
  auto restart_at = [&](const std::vector<std::string>& parts_from_root) {
    stack.clear();
    cur.reset(::openat(r->fd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!cur.valid()) fail_errno(errno);
    queue.insert(queue.begin(), parts_from_root.begin(), parts_from_root.end());
  };

  while (!queue.empty()) {
    std::string p = std::move(queue.front());
    queue.pop_front();
    // With rel "a/b" and "a" linking to "x/y", popping "a" lowers own_left to 1. Popping "x" and
    // "y" leaves 2 and 1 names, not fewer than 1, so they are not own; popping "b" leaves 0 and
    // is.
    bool own = queue.size() < own_left;
    if (own) own_left = queue.size();
    if (p.empty() || p == ".") continue;
    if (p == "..") {  // only link targets bring these
      if (stack.empty()) {
        // Climbs above the root: judge the rest of the way by where it leads.
        std::string dir = r->path == "/" ? "/" : r->path.substr(0, r->path.rfind('/'));
        // The remaining names are judged together with the climb. With root "/ws/p", "../p/f"
        // becomes "/ws/p/f" and maps back to "f", while "../q/f" ends in "invalid path".
        std::vector<std::string> rest(queue.begin(), queue.end());
        queue.clear();
        own_left = 0;
        restart_at(map_outside_path(join_path(dir.empty() ? "/" : dir, rest), *r));
        continue;
      }
      stack.pop_back();
      // Reopened from the root and not through "..", which would lead to a new parent if the
      // folder had been moved meanwhile.
      int fd = open_beneath(r->fd.get(), join_rel(stack), O_PATH | O_DIRECTORY);
      if (fd < 0) fail_errno(errno);
      cur.reset(fd);
      continue;
    }
    bool last = queue.empty();
    struct stat st {};
    if (::fstatat(cur.get(), p.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int err = errno;
      if (err == ENOENT && last) {  // a missing entry in a folder that is there
        stack.push_back(std::move(p));
        break;
      }
      fail_errno(err);
    }
    if (S_ISLNK(st.st_mode) && !(last && own && follow == Follow::NotLast)) {
      // The count covers the whole resolution, restarts included, so a cycle of links ends here at
      // the 41st.
      if (++links > kMaxLinks) fail_errno(ELOOP);
      std::string target(PATH_MAX, '\0');
      ssize_t n = ::readlinkat(cur.get(), p.c_str(), target.data(), target.size());
      if (n < 0) fail_errno(errno);
      target.resize(static_cast<std::size_t>(n));
      if (!target.empty() && target.front() == '/') {
        restart_at(map_outside_path(target, *r));
      } else {
        // A relative target starts in the folder holding the link, which is where cur and the
        // stack already stand.
        auto tparts = split_slash(target);
        queue.insert(queue.begin(), tparts.begin(), tparts.end());
      }
      continue;
    }
    // The last entry may be of any type and is not opened here.
    if (last) {
      stack.push_back(std::move(p));
      break;
    }
    if (!S_ISDIR(st.st_mode)) fail_errno(ENOTDIR);
    // The name may have become a link since the stat above; O_NOFOLLOW then makes the open fail.
    int fd = ::openat(cur.get(), p.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail_errno(errno);
    cur.reset(fd);
    stack.push_back(std::move(p));
  }
  return Resolved{std::move(r), std::move(stack)};
}

std::string display_path(std::string_view path) { return utf8_lossy(path); }

nlohmann::ordered_json serialize_file_stat(double mtime_ms, double size) {
  // The ordered object keeps mtimeMs before size in the written text.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["mtimeMs"] = mtime_ms;
  j["size"] = size;
  return j;
}

std::vector<std::string> list_sibling_names(const Resolved& entry) {
  if (entry.is_root()) fail(kInvalidPath);
  UniqueFd parent = entry.open_parent();
  // The parent handle is O_PATH and cannot list entries, so the same folder is opened again for
  // reading.
  int fd = ::openat(parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_errno(errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    fail_errno(err);
  }
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    // Converted names may differ from the bytes on disk, so they suit comparison and display, not
    // opening.
    names.push_back(utf8_lossy(n));
  }
  ::closedir(d);
  return names;
}

bool eq_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Bytes outside A to Z compare exactly, so accented letters in different case stay different.
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string sibling_rel(std::string_view rel, std::string_view name) {
  // "a/b.txt" with "c" gives "a/c"; without a slash the name alone is the answer.
  std::size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return std::string(name);
  return std::string(rel.substr(0, slash + 1)) + std::string(name);
}

// No parts give an empty string, which open_beneath takes as the starting folder itself.
std::string join_rel(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

}  // namespace qv::fsx
