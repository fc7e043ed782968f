// Folder watchers over inotify. The process keeps one inotify instance (the per-user limit
// on instances is small) shared by every watcher, read by one thread; a folder watched by
// several watchers has one kernel watch, shared by count. The instance and its thread go
// away with the last watcher.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/fs_watch.hpp"
#include "pty/threads.hpp"

namespace qv {

// ---- channel --------------------------------------------------------------------------

void WatchChannel::send(WatchMessage message) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  if (queue_.size() >= kCapacity) {
    queue_.clear();
    WatchMessage lost;
    lost.kind = WatchMessage::Kind::Error;
    lost.error = "too many changes queued";
    queue_.push_back(std::move(lost));
  }
  queue_.push_back(std::move(message));
  cv_.notify_one();
}

void WatchChannel::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

WatchChannel::Recv WatchChannel::recv_until(WatchMessage& out, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; });
  if (!queue_.empty()) {
    out = std::move(queue_.front());
    queue_.pop_front();
    return Recv::Message;
  }
  return closed_ ? Recv::Closed : Recv::Timeout;
}

// ---- inotify ----------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
using Kind = WatchMessage::Kind;

constexpr std::uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;
// How long watch() waits for the walk of a tree before letting it go on alone.
constexpr auto kWalkWait = std::chrono::milliseconds(50);
// How long the first half of a move waits for its second half before it counts as a move
// out of every watched folder.
constexpr auto kMovePairWait = std::chrono::milliseconds(10);

std::string errno_text(const std::string& what, int err) {
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

WatchMessage message(Kind kind, std::string path) {
  WatchMessage m;
  m.kind = kind;
  m.paths.push_back(std::move(path));
  return m;
}

WatchMessage error_message(std::string text) {
  WatchMessage m;
  m.kind = Kind::Error;
  m.error = std::move(text);
  return m;
}

std::string child_path(const std::string& dir, const char* name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + name;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Whether `path` is `top` or lies below it, compared name by name.
bool lies_below(const std::string& path, const std::string& top) {
  if (!starts_with(path, top)) return false;
  return path.size() == top.size() || top == "/" || path[top.size()] == '/';
}

// One watcher's folders. Everything but `channel` is guarded by Core::mu.
struct Tree {
  std::shared_ptr<WatchChannel> channel;
  std::string base;  // the folder handed to watch()
  bool recursive = false;
  bool cancelled = false;
  std::unordered_map<int, std::string> path_of;  // kernel watch → folder path
  std::map<std::string, int> wd_of;              // folder path → kernel watch
};
using TreePtr = std::shared_ptr<Tree>;

// The inotify instance and who listens on each of its watches.
struct Core {
  std::mutex mu;
  int fd = -1;    // -1 once the reader has closed it
  int wake = -1;  // written to end the reader
  std::unordered_map<int, std::vector<TreePtr>> subs;

  // The functions below run with `mu` held.

  // Watches the folder open as `dirfd`: through its descriptor, so that the folder watched
  // is the one that was opened and will be listed.
  int add_watch(int dirfd, const std::string& path, int& err) {
    std::string via = "/proc/self/fd/" + std::to_string(dirfd);
    int wd = ::inotify_add_watch(fd, via.c_str(), kMask);
    if (wd < 0 && errno == ENOENT) wd = ::inotify_add_watch(fd, path.c_str(), kMask | IN_DONT_FOLLOW);
    err = wd < 0 ? errno : 0;
    return wd;
  }

  void subscribe(const TreePtr& t, int wd, const std::string& path) {
    auto had = t->wd_of.find(path);
    if (had != t->wd_of.end() && had->second != wd) unsubscribe(*t, had->second);
    auto prev = t->path_of.find(wd);
    if (prev != t->path_of.end() && prev->second != path) t->wd_of.erase(prev->second);
    t->path_of[wd] = path;
    t->wd_of[path] = wd;
    auto& listeners = subs[wd];
    if (std::find(listeners.begin(), listeners.end(), t) == listeners.end()) listeners.push_back(t);
  }

  void unsubscribe(Tree& t, int wd) {
    auto p = t.path_of.find(wd);
    if (p != t.path_of.end()) {
      auto w = t.wd_of.find(p->second);
      if (w != t.wd_of.end() && w->second == wd) t.wd_of.erase(w);
      t.path_of.erase(p);
    }
    auto s = subs.find(wd);
    if (s == subs.end()) return;
    auto& v = s->second;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const TreePtr& x) { return x.get() == &t; }), v.end());
    if (v.empty()) {
      if (fd >= 0) ::inotify_rm_watch(fd, wd);
      subs.erase(s);
    }
  }

  void unsubscribe_all(Tree& t) {
    std::vector<int> wds;
    for (const auto& [wd, path] : t.path_of) wds.push_back(wd);
    for (int wd : wds) unsubscribe(t, wd);
  }

  std::vector<std::pair<std::string, int>> subtree(Tree& t, const std::string& top) {
    std::vector<std::pair<std::string, int>> out;
    for (auto it = t.wd_of.lower_bound(top); it != t.wd_of.end() && starts_with(it->first, top); ++it)
      if (lies_below(it->first, top)) out.emplace_back(*it);
    return out;
  }

  // A folder moved out of every watched place: its watches go.
  void drop_subtree(Tree& t, const std::string& top) {
    for (const auto& [path, wd] : subtree(t, top)) unsubscribe(t, wd);
  }

  // A folder moved inside the tree: its watches stay and take the new paths.
  void rename_subtree(Tree& t, const std::string& from, const std::string& to) {
    auto moved = subtree(t, from);
    for (const auto& [path, wd] : moved) t.wd_of.erase(path);
    for (const auto& [path, wd] : moved) {
      std::string now = to + path.substr(from.size());
      t.wd_of[now] = wd;
      t.path_of[wd] = now;
    }
  }

  // The kernel ended a watch (its folder is gone).
  void forget(int wd) {
    auto s = subs.find(wd);
    if (s == subs.end()) return;
    for (const auto& t : s->second) {
      auto p = t->path_of.find(wd);
      if (p == t->path_of.end()) continue;
      auto w = t->wd_of.find(p->second);
      if (w != t->wd_of.end() && w->second == wd) t->wd_of.erase(w);
      t->path_of.erase(p);
    }
    subs.erase(s);
  }

  std::vector<TreePtr> all_trees() {
    std::vector<TreePtr> out;
    for (const auto& [wd, v] : subs)
      for (const auto& t : v)
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
  }
};

// Watches `top` and every folder below it for `tree`. With `announce`, every entry found
// below `top` is reported as created: a folder that just appeared may already hold entries
// made before its watch was in place (mkdir -p a/b && touch a/b/c).
void add_tree(Core& core, const TreePtr& tree, const std::string& top, bool announce) {
  std::deque<std::string> queue{top};
  while (!queue.empty()) {
    std::string dir = std::move(queue.front());
    queue.pop_front();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) continue;  // gone meanwhile, not readable, or a link: nothing to watch there
    {
      std::lock_guard lock(core.mu);
      if (tree->cancelled || core.fd < 0) {
        ::close(dfd);
        return;
      }
      int err = 0;
      int wd = core.add_watch(dfd, dir, err);
      if (wd < 0) {
        if (err == ENOSPC || err == ENOMEM) {
          // The watch limit: what lies below goes unseen, so the consumer refreshes all.
          ::close(dfd);
          tree->channel->send(error_message(errno_text("cannot watch " + dir, err)));
          return;
        }
        ::close(dfd);
        continue;
      }
      core.subscribe(tree, wd, dir);
    }
    DIR* d = ::fdopendir(dfd);
    if (!d) {
      ::close(dfd);
      continue;
    }
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string path = child_path(dir, e->d_name);
      if (announce) tree->channel->send(message(Kind::Create, path));
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_dir = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_dir) queue.push_back(std::move(path));
    }
    ::closedir(d);
  }
}

// The reader thread's state: the first halves of folder moves still waiting for their
// second half.
class Reader {
 public:
  explicit Reader(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  void run() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd p[2] = {{core_->fd, POLLIN, 0}, {core_->wake, POLLIN, 0}};
      int timeout = moves_.empty() ? -1 : static_cast<int>(kMovePairWait.count());
      int n = ::poll(p, 2, timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents != 0) break;
      if (n == 0) {
        settle_moves(Clock::time_point::max());
        continue;
      }
      ssize_t len = ::read(core_->fd, buf, sizeof buf);
      if (len < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (len <= 0) {
        fail_all("the change notifications stopped");
        break;
      }
      process(buf, static_cast<std::size_t>(len));
    }
    std::lock_guard lock(core_->mu);
    ::close(core_->fd);
    ::close(core_->wake);
    core_->fd = core_->wake = -1;
    core_->subs.clear();
  }

 private:
  struct PendingMove {
    std::uint32_t cookie;
    TreePtr tree;
    std::string path;
    Clock::time_point at;
  };
  struct Scan {
    TreePtr tree;
    std::string path;
    bool announce;
  };

  void fail_all(const std::string& why) {
    std::lock_guard lock(core_->mu);
    for (const auto& t : core_->all_trees()) t->channel->send(error_message(why));
  }

  void process(const char* buf, std::size_t len) {
    std::vector<Scan> scans;
    {
      std::lock_guard lock(core_->mu);
      for (std::size_t off = 0; off + sizeof(inotify_event) <= len;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        off += sizeof(inotify_event) + ev->len;
        handle(*ev, scans);
      }
      settle_moves_locked(Clock::now() - kMovePairWait);
    }
    for (const auto& s : scans) add_tree(*core_, s.tree, s.path, s.announce);
  }

  void handle(const inotify_event& ev, std::vector<Scan>& scans) {
    Core& core = *core_;
    if (ev.mask & IN_Q_OVERFLOW) {
      // Events were lost, folders that appeared meanwhile among them: report the loss and
      // look for folders still unwatched.
      for (const auto& t : core.all_trees()) {
        t->channel->send(error_message("the change queue overflowed"));
        if (t->recursive) scans.push_back({t, t->base, false});
      }
      return;
    }
    if (ev.mask & IN_IGNORED) {
      core.forget(ev.wd);
      return;
    }
    // Events about a watched folder itself come from its parent's watch, with its name.
    if (ev.len == 0 || ev.name[0] == '\0') return;
    auto s = core.subs.find(ev.wd);
    if (s == core.subs.end()) return;
    const bool is_dir = (ev.mask & IN_ISDIR) != 0;
    auto listeners = s->second;
    for (const auto& t : listeners) {
      auto p = t->path_of.find(ev.wd);
      if (p == t->path_of.end()) continue;
      std::string path = child_path(p->second, ev.name);
      const bool follow = is_dir && t->recursive;
      if (ev.mask & IN_CREATE) {
        t->channel->send(message(Kind::Create, path));
        if (follow) scans.push_back({t, path, true});
      } else if (ev.mask & IN_DELETE) {
        t->channel->send(message(Kind::Remove, path));
      } else if (ev.mask & (IN_MODIFY | IN_ATTRIB)) {
        t->channel->send(message(Kind::Modify, path));
      } else if (ev.mask & IN_MOVED_FROM) {
        t->channel->send(message(Kind::Rename, path));
        if (follow) moves_.push_back({ev.cookie, t, path, Clock::now()});
      } else if (ev.mask & IN_MOVED_TO) {
        t->channel->send(message(Kind::Rename, path));
        if (!follow) continue;
        auto m = std::find_if(moves_.begin(), moves_.end(),
                              [&](const PendingMove& x) { return x.cookie == ev.cookie && x.tree == t; });
        if (m != moves_.end()) {
          core.rename_subtree(*t, m->path, path);
          moves_.erase(m);
        }
        // Moved in from outside (or from a part not watched yet): watch and announce it.
        if (t->wd_of.find(path) == t->wd_of.end()) scans.push_back({t, path, true});
      }
    }
  }

  void settle_moves(Clock::time_point older_than) {
    std::lock_guard lock(core_->mu);
    settle_moves_locked(older_than);
  }

  // First halves older than `older_than` without their second half left every watched
  // place of their tree.
  void settle_moves_locked(Clock::time_point older_than) {
    auto it = moves_.begin();
    while (it != moves_.end()) {
      if (older_than != Clock::time_point::max() && it->at >= older_than) {
        ++it;
        continue;
      }
      core_->drop_subtree(*it->tree, it->path);
      it = moves_.erase(it);
    }
  }

  std::shared_ptr<Core> core_;
  std::vector<PendingMove> moves_;
};

// Holding one keeps the shared instance alive; the last one to go ends the reader.
class Hub {
 public:
  explicit Hub(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~Hub() {
    std::lock_guard lock(core_->mu);
    if (core_->wake >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(core_->wake, &one, sizeof one);
    }
  }
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;
  const std::shared_ptr<Core>& core() const { return core_; }

 private:
  std::shared_ptr<Core> core_;
};

std::mutex g_hub_mu;
std::weak_ptr<Hub> g_hub;

Result<std::shared_ptr<Hub>> acquire_hub() {
  std::lock_guard lock(g_hub_mu);
  if (auto hub = g_hub.lock()) return hub;
  auto core = std::make_shared<Core>();
  core->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (core->fd < 0) return errno_text("cannot create a file-change watcher", errno);
  core->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (core->wake < 0) {
    int err = errno;
    ::close(core->fd);
    return errno_text("cannot create a file-change watcher", err);
  }
  std::string started = pty::start_thread([core] { Reader(core).run(); }, nullptr);
  if (!started.empty()) {
    ::close(core->fd);
    ::close(core->wake);
    return "cannot create a file-change watcher: " + started;
  }
  auto hub = std::make_shared<Hub>(core);
  g_hub = hub;
  return hub;
}

// How a walk that outlived its watch() call ends.
struct Walk {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool late = false;
};

class InotifyWatcher final : public FsWatcher {
 public:
  InotifyWatcher(std::shared_ptr<Hub> hub, std::shared_ptr<WatchChannel> channel)
      : hub_(std::move(hub)), channel_(std::move(channel)) {}

  ~InotifyWatcher() override {
    Core& core = *hub_->core();
    {
      std::lock_guard lock(core.mu);
      for (const auto& t : trees_) {
        t->cancelled = true;
        core.unsubscribe_all(*t);
      }
    }
    channel_->close();
  }

  std::string watch(const std::string& dir, bool recursive) override {
    const auto& core = hub_->core();
    auto tree = std::make_shared<Tree>();
    tree->channel = channel_;
    tree->base = dir;
    tree->recursive = recursive;
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return errno_text("cannot watch " + dir, errno);
    {
      std::lock_guard lock(core->mu);
      int err = core->fd < 0 ? EBADF : 0;
      int wd = err ? -1 : core->add_watch(dfd, dir, err);
      ::close(dfd);
      if (wd < 0) return errno_text("cannot watch " + dir, err);
      core->subscribe(tree, wd, dir);
      trees_.push_back(tree);
    }
    if (!recursive) return "";

    auto walk = std::make_shared<Walk>();
    auto body = [core, tree, dir, walk] {
      add_tree(*core, tree, dir, false);
      std::lock_guard lock(walk->mu);
      walk->done = true;
      if (walk->late) tree->channel->send(error_message("folders of " + dir + " were watched late"));
      walk->cv.notify_all();
    };
    if (!pty::start_thread(body, nullptr).empty()) {
      body();  // no thread to spare: walk here
      return "";
    }
    std::unique_lock lock(walk->mu);
    if (!walk->cv.wait_for(lock, kWalkWait, [&] { return walk->done; })) walk->late = true;
    return "";
  }

 private:
  std::shared_ptr<Hub> hub_;
  std::shared_ptr<WatchChannel> channel_;
  std::vector<TreePtr> trees_;
};

}  // namespace

Result<std::unique_ptr<FsWatcher>> make_fs_watcher(std::shared_ptr<WatchChannel> channel) {
  auto hub = acquire_hub();
  if (failed(hub)) return std::get<1>(hub);
  return std::unique_ptr<FsWatcher>(std::make_unique<InotifyWatcher>(std::get<0>(std::move(hub)), std::move(channel)));
}

}  // namespace qv
