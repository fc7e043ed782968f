/*
 * Turns the raw messages of folder watchers into debounced application events, with one emitter
 * thread for each watch. A start resolves the folder, has start_watch build the channel, the
 * watcher and the thread, then stores the watcher in a map; the emitter loops on the channel and
 * emits once things go quiet. A stop takes the watcher out of its map and destroys it, which
 * closes the channel and ends the loop. Both maps share one mutex. Emitters keep a bare pointer to
 * the AppHandle, so it must outlive them; stop_all_watches is what waits for that.
 */
#include "explorer/watch.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "explorer/fs_util.hpp"
#include "explorer/root.hpp"
#include "lib/app_handle.hpp"
#include "pty/threads.hpp"

namespace qv::explorer {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = WatchMessage::Kind;

// A live watch: its watcher, whose end closes the channel and so ends the emitter.
struct Watch {
  std::unique_ptr<FsWatcher> watcher;
};

struct Watches {
  // Guards both maps, and is held for map work alone, never while a watcher is destroyed.
  std::mutex mu;
  std::map<std::string, Watch, std::less<>> explorer;  // by root key
  std::map<std::string, Watch, std::less<>> files;     // by the path text as received
  // Counts emitter threads, so that stop_all_watches can wait for them.
  std::shared_ptr<pty::ThreadTracker> emitters = std::make_shared<pty::ThreadTracker>();
};

Watches& watches() {
  static auto* w = new Watches;  // lives as long as the emitters that may outlive exit
  return *w;
}

std::string canonical(const std::string& path) {
  // With a null buffer realpath allocates the result, hence the free below. The path must exist,
  // otherwise this throws.
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) fsx::fail_errno(errno);
  std::string out(r);
  std::free(r);
  return out;
}

bool is_ignored_piece(std::string_view piece) {
  return std::find(std::begin(kWatchIgnoredNames), std::end(kWatchIgnoredNames), piece) != std::end(kWatchIgnoredNames);
}

// Creates the watcher and its emitter; the watch is in place (and the emitter running)
// only when this answers without throwing.
template <typename Emitter>
Watch start_watch(const std::string& dir, bool recursive, Emitter emitter) {
  // Shared by the watcher and the emitter's closure, so the channel stays valid for a loop that is
  // still returning after its watcher is gone.
  auto channel = std::make_shared<WatchChannel>();
  auto made = make_fs_watcher(channel);
  if (failed(made)) fsx::fail(std::get<1>(made));
  Watch w{std::get<0>(std::move(made))};
  // Watching begins before the thread does, so a folder that cannot be watched costs no thread.
  // When a later step throws, w is destroyed and the watcher ends with it.
  std::string err = w.watcher->watch(dir, recursive);
  if (!err.empty()) fsx::fail(err);
  err = pty::start_thread([channel, emitter = std::move(emitter)] { emitter(*channel); }, watches().emitters);
  if (!err.empty()) fsx::fail(err);
  return w;
}

// Inserts under `key`; a watch found there meanwhile is ended outside the lock.
void insert(std::map<std::string, Watch, std::less<>>& map, const std::string& key, Watch w) {
  // Declared outside the locked block so that its destructor runs after the unlock. It receives a
  // live watch when two starts of one key both passed their contains check; the later insert wins.
  Watch replaced;
  {
    std::lock_guard lock(watches().mu);
    auto& slot = map[key];
    replaced = std::move(slot);
    slot = std::move(w);
  }
}

void erase(std::map<std::string, Watch, std::less<>>& map, const std::string& key) {
  // Outlives the lock for the same reason as in insert; an unknown key changes nothing.
  Watch gone;
  {
    std::lock_guard lock(watches().mu);
    auto it = map.find(key);
    if (it == map.end()) return;
    gone = std::move(it->second);
    map.erase(it);
  }
}

bool contains(std::map<std::string, Watch, std::less<>>& map, const std::string& key) {
  std::lock_guard lock(watches().mu);
  return map.count(key) != 0;
}

// The final name of a path and the folder that holds it, as a path library splits them:
// "/" separates, empty and "." pieces do not count, a leading "." stays as the current
// folder. No name for a path that ends in none or in "..".
struct FileParts {
  std::optional<std::string> name;
  std::string folder;
};

// For example "./a//b.txt" gives the pieces "a" and "b.txt", so the name is "b.txt" and the folder
// "./a". A ".." before the last piece stays in the folder, for realpath to resolve.
FileParts split_file_path(const std::string& path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
    start = end + 1;
  }
  const bool absolute = !path.empty() && path.front() == '/';
  const bool here = !absolute && (path == "." || path.rfind("./", 0) == 0);
  FileParts out;
  if (pieces.empty() || pieces.back() == "..") return out;
  out.name = pieces.back();
  pieces.pop_back();
  std::string folder = absolute ? "/" : here ? "." : "";
  for (const auto& p : pieces) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += p;
  }
  out.folder = folder;
  return out;
}

}  // namespace

std::string reported_rel(const std::string& path, const std::string& canonical_root) {
  std::string_view rel;
  // This root already ends in its separator, so the general branch would look for a second slash
  // and reject every path.
  if (canonical_root == "/") {
    if (path.empty() || path.front() != '/') return "";
    rel = std::string_view(path).substr(1);
  } else {
    if (path.compare(0, canonical_root.size(), canonical_root) != 0) return "";
    if (path.size() == canonical_root.size()) return "";
    // A shared prefix is not enough: with root "/w/app", the path "/w/app2/x" must not count as
    // below it.
    if (path[canonical_root.size()] != '/') return "";
    rel = std::string_view(path).substr(canonical_root.size() + 1);
  }
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    // Whole pieces are compared, at any depth and including the last: "src/build/a.o" is left out,
    // "builds/a.o" is reported.
    if (is_ignored_piece(rel.substr(start, end - start))) return "";
    start = end + 1;
  }
  return fsx::display_path(rel);
}

void run_explorer_emitter(WatchChannel& channel, const std::string& canonical_root, const std::string& key,
                          AppHandle& app) {
  std::vector<std::string> pending;
  bool overflow = false;
  std::optional<Clock::time_point> batch_start;
  for (;;) {
    const auto now = Clock::now();
    // Each message restarts the quiet time, but the deadline never passes the batch's start plus
    // kBatchMax. Changes at 0, 200 and 400 ms go out at about 700 ms; a change every 100 ms goes
    // out at about 2 s.
    const auto deadline = batch_start ? std::min(now + kBatchQuiet, *batch_start + kBatchMax) : now + kIdleWait;
    WatchMessage m;
    auto got = channel.recv_until(m, deadline);
    if (got == WatchChannel::Recv::Closed) return;  // an open batch goes without an event
    if (got == WatchChannel::Recv::Timeout) {
      if (!batch_start) continue;
      ojson payload = ojson::object();
      payload["root"] = key;
      payload["paths"] = pending;
      payload["overflow"] = overflow;
      app.emit("explorer-fs-change", payload);
      pending.clear();
      overflow = false;
      batch_start.reset();
      continue;
    }
    if (m.kind == Kind::Access) continue;
    // The batch opens before its paths are filtered, so a message with only ignored paths still
    // leads to an event, with an empty list.
    if (!batch_start) batch_start = Clock::now();
    if (m.kind == Kind::Error) {
      // After a watcher error the list can no longer be complete; overflow tells the receiver so.
      pending.clear();
      overflow = true;
      continue;
    }
    for (const auto& path : m.paths) {
      std::string rel = reported_rel(path, canonical_root);
      if (rel.empty()) continue;
      // With 256 paths held, the next reportable one empties the list and is itself dropped, even
      // if it was a duplicate. Later paths fill the list again, so when overflow is set "paths" is
      // at best a part of the changes.
      if (pending.size() > kMaxBatchPaths - 1) {
        pending.clear();
        overflow = true;
        continue;
      }
      if (std::find(pending.begin(), pending.end(), rel) != pending.end()) continue;
      pending.push_back(std::move(rel));
    }
  }
}

void run_file_emitter(WatchChannel& channel, const std::string& file_name, const std::string& path_text,
                      AppHandle& app) {
  bool pending = false;
  for (;;) {
    WatchMessage m;
    // Any message restarts the quiet time, even one about another file in the folder, and there is
    // no upper bound as in the explorer's loop. The casts give both branches one type.
    auto got = channel.recv_until(m, Clock::now() + (pending ? std::chrono::duration_cast<Clock::duration>(kFileQuiet)
                                                             : std::chrono::duration_cast<Clock::duration>(kIdleWait)));
    if (got == WatchChannel::Recv::Closed) return;  // a pending change goes without an event
    if (got == WatchChannel::Recv::Timeout) {
      if (!pending) continue;
      app.emit("file-watch-change", ojson(path_text));
      pending = false;
      continue;
    }
    if (m.kind == Kind::Access) continue;
    if (m.kind == Kind::Error) {
      // An error names no file to compare, so it counts as a change of this one.
      pending = true;
      continue;
    }
    for (const auto& path : m.paths) {
      std::size_t slash = path.rfind('/');
      // The watch covers a single folder, so the last piece identifies the file. The full path may
      // differ from path_text, which is sent back as it was received.
      std::string_view last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
      if (last == file_name) pending = true;
    }
  }
}

std::string watch_start(AppHandle& app, const std::string& root) {
  const std::string canonical_root = canonical(root);
  // Built from the resolved root, so different spellings of one folder share a single watch.
  const std::string key = fsx::display_path(canonical_root);
  auto& w = watches();
  if (contains(w.explorer, key)) return key;
  AppHandle* handle = &app;
  Watch watch = start_watch(canonical_root, true, [canonical_root, key, handle](WatchChannel& ch) {
    run_explorer_emitter(ch, canonical_root, key, *handle);
  });
  insert(w.explorer, key, std::move(watch));
  return key;
}

void watch_stop(const std::string& root) {
  std::string key = root;
  try {
    key = fsx::display_path(canonical(root));
  } catch (const fsx::FsError&) {
    // The folder is gone: only the text as given can still name its watch.
  }
  // Does not wait for the emitter: an emit already under way may finish after this returns.
  erase(watches().explorer, key);
}

bool file_watch_start(AppHandle& app, const std::string& path) {
  auto& w = watches();
  if (contains(w.files, path)) return false;
  FileParts parts = split_file_path(path);
  if (!parts.name) fsx::fail("path has no file name");
  // Only the folder has to exist; the file itself may be missing when its watch starts.
  const std::string folder = canonical(parts.folder);
  AppHandle* handle = &app;
  Watch watch = start_watch(folder, false, [name = *parts.name, path, handle](WatchChannel& ch) {
    run_file_emitter(ch, name, path, *handle);
  });
  insert(w.files, path, std::move(watch));
  return true;
}

void file_watch_stop(const std::string& path) { erase(watches().files, path); }

void stop_all_watches() {
  auto& w = watches();
  std::map<std::string, Watch, std::less<>> explorer, files;
  {
    std::lock_guard lock(w.mu);
    explorer.swap(w.explorer);
    files.swap(w.files);
  }
  // The watchers must go before the wait, because an emitter returns only once its channel closes.
  // They are destroyed outside the lock, from maps that no other call can reach.
  explorer.clear();
  files.clear();
  w.emitters->wait_idle();
}

}  // namespace qv::explorer
