// Explorer and file watches: black-box through quorvale-harness on real folders with real
// inotify, the emitters fed directly for what the file system cannot produce on demand, and
// the process's threads and descriptors once every watch is stopped.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "explorer/watch.hpp"
#include "explorer_support.hpp"
#include "harness/client.hpp"

namespace qv::testing {
namespace {

using namespace std::chrono;
using Clock = steady_clock;

struct Seen {
  json payload;
  Clock::time_point at;
};

// The events of one harness in arrival order, kept by name: looking for one kind leaves the
// others for later. Events the client kept aside while it waited for an answer count as
// arriving when they are taken.
class Events {
 public:
  explicit Events(Harness& h) : h_(h) {}

  std::optional<Seen> next(const std::string& name, milliseconds timeout = seconds(10)) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto& kept = h_.events();
      while (kept_ < kept.size()) {
        const json& e = kept[kept_++];
        held_.push_back({e["event"], {e["payload"], Clock::now()}});
      }
      for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->first != name) continue;
        Seen s = it->second;
        held_.erase(it);
        return s;
      }
      const auto left = duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = h_.next(left);
      if (!line) return std::nullopt;
      if (line->contains("event")) held_.push_back({(*line)["event"], {(*line)["payload"], Clock::now()}});
    }
  }

  // Every event of that name until `quiet` passes without one.
  std::vector<Seen> drain(const std::string& name, milliseconds quiet) {
    std::vector<Seen> out;
    while (auto e = next(name, quiet)) out.push_back(*e);
    return out;
  }

 private:
  Harness& h_;
  std::size_t kept_ = 0;
  std::deque<std::pair<std::string, Seen>> held_;
};

std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("f" + std::to_string(i));
  return out;
}

void touch(const fs::path& p) {
  int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << p;
  ::close(fd);
}

std::vector<std::string> paths_of(const json& payload) { return payload["paths"].get<std::vector<std::string>>(); }

// ---- explorer watch -------------------------------------------------------------------

struct BatchCase {
  const char* name;
  std::function<void(const fs::path&)> prepare;  // before the watch starts
  std::function<void(const fs::path&)> act;      // while it runs
  std::vector<std::string> paths;                // the first batch's list
  bool overflow;
};

TEST(ExplorerWatch, BatchesListWhatChangedBelowTheRoot) {
  const std::vector<BatchCase> cases = {
      {"one write", [](const fs::path& r) { put(r / "src/App.tsx", "a"); },
       [](const fs::path& r) { put(r / "src/App.tsx", "changed"); }, {"src/App.tsx"}, false},
      {"ignored pieces only", [](const fs::path& r) { fs::create_directories(r / "packages/web/node_modules"); fs::create_directories(r / ".git"); },
       [](const fs::path& r) {
         put(r / "packages/web/node_modules/a.js", "x");
         put(r / ".git/index", "x");
       },
       {}, false},
      {"names that merely resemble ignored ones", [](const fs::path& r) { fs::create_directories(r / "x/.cache"); },
       [](const fs::path& r) {
         put(r / "Build", "x");
         put(r / "node_modules2", "x");
         put(r / "dist.txt", "x");
         put(r / "x/.cache/y", "x");
         put(r / "target", "x");
       },
       {"Build", "node_modules2", "dist.txt"}, false},
      {"a folder made and filled at once", nullptr,
       [](const fs::path& r) {
         fs::create_directories(r / "new/deep");
         put(r / "new/deep/x.txt", "x");
       },
       {"new", "new/deep", "new/deep/x.txt"}, false},
      {"a rename inside the tree", [](const fs::path& r) { put(r / "old.txt", "x"); },
       [](const fs::path& r) { fs::rename(r / "old.txt", r / "new.txt"); }, {"old.txt", "new.txt"}, false},
      {"256 new files", nullptr,
       [](const fs::path& r) {
         for (int i = 0; i < 256; ++i) touch(r / ("f" + std::to_string(i)));
       },
       numbered(256), false},
      {"a 257th new file, then one more", nullptr,
       [](const fs::path& r) {
         for (int i = 0; i < 258; ++i) touch(r / ("f" + std::to_string(i)));
       },
       {"f257"}, true},
      {"a repeat after 256", nullptr,
       [](const fs::path& r) {
         for (int i = 0; i < 256; ++i) touch(r / ("f" + std::to_string(i)));
         // One message about a listed path: a single write, no truncation.
         int fd = ::open((r / "f0").c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_EQ(::write(fd, "x", 1), 1);
         ::close(fd);
         touch(r / "later");
       },
       {"later"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A batch closes 300 ms after its last message, so an act that this process was kept from
    // finishing that long (a busy machine) may rightly be cut into two batches: such an
    // attempt proves nothing and the case runs again.
    for (int attempt = 1;; ++attempt) {
      TempDir base;
      const fs::path root = base.path() / "w";
      fs::create_directories(root);
      if (c.prepare) c.prepare(root);
      Harness h;
      Events events(h);
      auto started = h.call("explorer_watch_start", {{"root", root.string()}});
      ASSERT_EQ(started["ok"], root.string()) << started;
      const auto before = Clock::now();
      c.act(root);
      if (Clock::now() - before >= milliseconds(150) && attempt < 10) continue;
      auto e = events.next("explorer-fs-change");
      ASSERT_TRUE(e) << "no batch";
      // A start whose walk of the tree outlasts its wait (a busy machine) reports the folders
      // as watched late, which rightly makes the first batch an overflow: again.
      if (e->payload["overflow"] == true && !c.overflow && attempt < 10) continue;
      // The batch closes 300 ms after its last message, which came after `before`.
      EXPECT_GE(e->at - before, milliseconds(300));
      EXPECT_EQ(e->payload["root"], root.string());
      EXPECT_EQ(e->payload["overflow"], c.overflow) << e->payload;
      EXPECT_EQ(paths_of(e->payload), c.paths);
      break;
    }
  }
}

TEST(ExplorerWatch, SteadyChangesAreCutIntoBatchesOfAboutTwoSeconds) {
  TempDir base;
  Harness h;
  Events events(h);
  ASSERT_TRUE(h.call("explorer_watch_start", {{"root", base.str()}}).contains("ok"));
  // The writer runs beside the reader, so that each batch is timed when it arrives.
  std::vector<Clock::time_point> writes;
  std::atomic<bool> writing{true};
  const auto first = Clock::now();
  std::thread writer([&] {
    std::ofstream log(base.path() / "log.txt");
    while (Clock::now() - first < seconds(5)) {
      log << "line\n" << std::flush;
      writes.push_back(Clock::now());
      std::this_thread::sleep_for(milliseconds(100));
    }
    writing = false;
  });
  std::vector<Seen> batches;
  while (writing || !batches.empty()) {
    auto e = events.next("explorer-fs-change", milliseconds(1500));
    if (e) batches.push_back(*e);
    else if (!writing) break;
  }
  writer.join();
  const auto last = writes.back();
  milliseconds widest{0};
  for (std::size_t i = 1; i < writes.size(); ++i)
    widest = std::max(widest, duration_cast<milliseconds>(writes[i] - writes[i - 1]));

  ASSERT_FALSE(batches.empty());
  for (const auto& b : batches) EXPECT_EQ(paths_of(b.payload), std::vector<std::string>{"log.txt"});
  std::size_t during = 0;
  for (const auto& b : batches) during += b.at < last;
  // Without the cap no batch would end before the writing stops. A loaded machine may stall
  // the writer past the quiet time, which ends batches early; only a steady writer proves
  // the two seconds.
  EXPECT_GE(during, 1u);
  if (widest < milliseconds(250)) {
    EXPECT_GE(during, 2u);
    EXPECT_GE(batches[0].at - first, milliseconds(2000));
  }
}

TEST(ExplorerWatch, OneWatchPerFolderWhateverTheSpellingAndNothingAfterItsStop) {
  TempDir base;
  const fs::path root = base.path() / "w";
  fs::create_directories(root / "sub");
  fs::create_directory_symlink(root, base.path() / "link");
  Harness h;
  Events events(h);
  // The parent's watch is the yardstick: its batch about the same write comes with the
  // same delay, so once it is here a batch of the stopped watch would be too.
  ASSERT_EQ(h.call("explorer_watch_start", {{"root", base.str()}})["ok"], base.str());
  for (const std::string& text : {root.string(), root.string() + "/", (base.path() / "link").string(), root.string() + "/sub/.."})
    EXPECT_EQ(h.call("explorer_watch_start", {{"root", text}})["ok"], root.string()) << text;
  put(root / "a.txt", "x");
  std::vector<json> seen;
  while (seen.size() < 2) {
    auto e = events.next("explorer-fs-change");
    ASSERT_TRUE(e);
    seen.push_back(e->payload);
  }
  std::set<std::string> roots;
  for (const auto& p : seen) roots.insert(p["root"].get<std::string>());
  EXPECT_EQ(roots, (std::set<std::string>{base.str(), root.string()}));

  // Stopped through the link: the one watch is gone.
  EXPECT_TRUE(h.call("explorer_watch_stop", {{"root", (base.path() / "link").string()}})["ok"].is_null());
  put(root / "b.txt", "x");
  auto all = events.drain("explorer-fs-change", milliseconds(1000));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].payload["root"], base.str());
  EXPECT_EQ(paths_of(all[0].payload), std::vector<std::string>{"w/b.txt"});
}

TEST(ExplorerWatch, StopOfAVanishedRootNeedsTheKeyItself) {
  TempDir base;
  const fs::path root = base.path() / "w";
  fs::create_directories(root);
  Harness h;
  Events events(h);
  ASSERT_TRUE(h.call("explorer_watch_start", {{"root", root.string()}}).contains("ok"));
  ASSERT_TRUE(h.call("explorer_watch_start", {{"root", base.str()}}).contains("ok"));
  fs::remove(root);
  ASSERT_TRUE(events.next("explorer-fs-change"));  // the parent saw it go
  EXPECT_TRUE(h.call("explorer_watch_stop", {{"root", root.string() + "/"}})["ok"].is_null());
  // Made again, the folder is a new one the old watch does not see; the old watch still
  // holds its key, so a new start answers at once without watching anything new.
  fs::create_directories(root);
  EXPECT_EQ(h.call("explorer_watch_start", {{"root", root.string()}})["ok"], root.string());
  ASSERT_TRUE(events.next("explorer-fs-change"));
  put(root / "a.txt", "x");
  auto all = events.drain("explorer-fs-change", milliseconds(1000));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].payload["root"], base.str());
  // The exact key ends it, and a new start then watches the new folder.
  EXPECT_TRUE(h.call("explorer_watch_stop", {{"root", root.string()}})["ok"].is_null());
  EXPECT_TRUE(h.call("explorer_watch_stop", {{"root", base.str()}})["ok"].is_null());
  ASSERT_TRUE(h.call("explorer_watch_start", {{"root", root.string()}}).contains("ok"));
  put(root / "b.txt", "x");
  auto e = events.next("explorer-fs-change");
  ASSERT_TRUE(e);
  EXPECT_EQ(paths_of(e->payload), std::vector<std::string>{"b.txt"});
}

TEST(ExplorerWatch, StartsThatCannotWatchAnswerTheSystemsMessage) {
  TempDir base;
  put(base.path() / "file", "x");
  Harness h;
  for (const std::string& text : {std::string(""), (base.path() / "missing").string()})
    EXPECT_EQ(h.call("explorer_watch_start", {{"root", text}})["err"], "No such file or directory (os error 2)") << text;
  EXPECT_EQ(h.call("explorer_watch_start", {{"root", (base.path() / "file").string()}})["err"],
            "cannot watch " + (base.path() / "file").string() + ": Not a directory (os error 20)");
}

TEST(ExplorerWatch, FoldersMovedInsideKeepReportingUnderTheirNewNameAndMovedOutStop) {
  TempDir base;
  const fs::path root = base.path() / "w";
  fs::create_directories(root / "a/b");
  fs::create_directories(base.path() / "outside");
  Harness h;
  Events events(h);
  ASSERT_TRUE(h.call("explorer_watch_start", {{"root", root.string()}}).contains("ok"));
  fs::rename(root / "a", root / "c");
  auto e = events.next("explorer-fs-change");
  ASSERT_TRUE(e);
  EXPECT_EQ(paths_of(e->payload), (std::vector<std::string>{"a", "c"}));
  put(root / "c/b/x.txt", "x");
  e = events.next("explorer-fs-change");
  ASSERT_TRUE(e);
  EXPECT_EQ(paths_of(e->payload), std::vector<std::string>{"c/b/x.txt"});
  fs::rename(root / "c", base.path() / "outside/c");
  e = events.next("explorer-fs-change");
  ASSERT_TRUE(e);
  EXPECT_EQ(paths_of(e->payload), std::vector<std::string>{"c"});
  // Gone from the tree: its changes are not ours. The write into the tree that follows
  // comes alone.
  put(base.path() / "outside/c/b/y.txt", "x");
  put(root / "z.txt", "x");
  e = events.next("explorer-fs-change");
  ASSERT_TRUE(e);
  EXPECT_EQ(paths_of(e->payload), std::vector<std::string>{"z.txt"});
  // Moved back in, it is watched again.
  fs::rename(base.path() / "outside/c", root / "back");
  e = events.next("explorer-fs-change");
  ASSERT_TRUE(e);
  EXPECT_EQ(paths_of(e->payload)[0], "back");
  put(root / "back/b/w.txt", "x");
  e = events.next("explorer-fs-change");
  ASSERT_TRUE(e);
  EXPECT_EQ(paths_of(e->payload), std::vector<std::string>{"back/b/w.txt"});
}

// ---- file watch -------------------------------------------------------------------------

TEST(FileWatch, EachKindOfChangeOfTheFileSendsOneEvent) {
  TempDir base;
  const fs::path file = base.path() / "kanban.json";
  Harness h;
  Events events(h);
  // The folder's explorer watch is the yardstick: its batch shows that a step's changes
  // have been seen, so a file event that does not follow it within a second is not coming.
  ASSERT_TRUE(h.call("explorer_watch_start", {{"root", base.str()}}).contains("ok"));
  ASSERT_TRUE(h.call("file_watch_start", {{"path", file.string()}})["ok"].is_null());
  EXPECT_TRUE(h.call("file_watch_start", {{"path", file.string()}})["ok"].is_null());

  // A change gives one event; deleting and making the file again gives one or, when the two
  // fall into different quiet periods (a busy machine), two. Other files give none.
  struct Step {
    const char* name;
    std::function<void()> act;
    std::size_t least, most;
  };
  const std::vector<Step> steps = {
      {"created", [&] { put(file, "[]"); }, 1, 1},
      {"saved through a temporary file", [&] {
         put(base.path() / "kanban.json.tmp", "[1]");
         fs::rename(base.path() / "kanban.json.tmp", file);
       }, 1, 1},
      {"deleted and made again", [&] {
         fs::remove(file);
         put(file, "[2]");
       }, 1, 2},
      {"other files of the folder", [&] {
         put(base.path() / "other.json", "x");
         put(base.path() / "Kanban.json", "x");
       }, 0, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // What is left of the previous step's folder batches is not this step's.
    events.drain("explorer-fs-change", milliseconds(500));
    s.act();
    ASSERT_TRUE(events.next("explorer-fs-change"));
    std::vector<Seen> changes;
    if (s.least > 0) {
      auto first = events.next("file-watch-change");
      ASSERT_TRUE(first);
      changes.push_back(*first);
    }
    for (auto& more : events.drain("file-watch-change", milliseconds(1000))) changes.push_back(more);
    EXPECT_GE(changes.size(), s.least);
    EXPECT_LE(changes.size(), s.most);
    for (const auto& c : changes) EXPECT_EQ(c.payload, file.string());
  }
  // One stop ends the watch that two starts made.
  EXPECT_TRUE(h.call("file_watch_stop", {{"path", file.string()}})["ok"].is_null());
  put(file, "[3]");
  ASSERT_TRUE(events.next("explorer-fs-change"));
  EXPECT_TRUE(events.drain("file-watch-change", milliseconds(500)).empty());
}

TEST(FileWatch, PathsWithoutAFileNameOrFolderAreRefused) {
  TempDir base;
  Harness h;
  for (const std::string& text : {std::string("/"), std::string(""), std::string("."), (base.path() / "x/..").string()})
    EXPECT_EQ(h.call("file_watch_start", {{"path", text}})["err"], "path has no file name") << text;
  EXPECT_EQ(h.call("file_watch_start", {{"path", "kanban.json"}})["err"], "No such file or directory (os error 2)");
  EXPECT_EQ(h.call("file_watch_start", {{"path", (base.path() / "missing/kanban.json").string()}})["err"],
            "No such file or directory (os error 2)");
  EXPECT_TRUE(h.call("file_watch_stop", {{"path", "never started"}})["ok"].is_null());
}

// ---- emitters fed directly --------------------------------------------------------------

// Records events with their payload text as sent.
class RawApp final : public AppHandle, public HostServices {
 public:
  RawApp() : AppHandle(Paths{}) {}
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mu);
    sent.emplace_back(event, payload);
    cv.notify_all();
  }
  HostServices& host() override { return *this; }
  Result<Unit> clipboard_write_text(const std::string&) override { return Unit{}; }
  Result<std::optional<std::string>> clipboard_read_text() override { return std::nullopt; }
  Result<Unit> clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override { return Unit{}; }
  Result<bool> is_window_foreground(const std::string&) override { return false; }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> sent;
};

WatchMessage note(WatchMessage::Kind kind, std::string path) {
  WatchMessage m;
  m.kind = kind;
  m.paths.push_back(std::move(path));
  return m;
}

WatchMessage lost() {
  WatchMessage m;
  m.kind = WatchMessage::Kind::Error;
  m.error = "lost";
  return m;
}

TEST(WatchEmitters, ErrorsAccessAndClosingAsTheBatchRulesSay) {
  using K = WatchMessage::Kind;
  RawApp app;
  WatchChannel ch;
  std::thread emitter([&] { explorer::run_explorer_emitter(ch, "/w", "/w", app); });
  ch.send(note(K::Access, "/w/a"));   // opens no batch
  ch.send(note(K::Modify, "/w/a"));
  ch.send(note(K::Modify, "/elsewhere/b"));
  ch.send(lost());
  ch.send(note(K::Create, "/w/b\xFF"));
  {
    std::unique_lock lock(app.mu);
    ASSERT_TRUE(app.cv.wait_for(lock, seconds(10), [&] { return !app.sent.empty(); }));
    EXPECT_EQ(app.sent[0], (std::pair<std::string, std::string>{"explorer-fs-change",
                                                                 "{\"root\":\"/w\",\"paths\":[\"b\xEF\xBF\xBD\"],\"overflow\":true}"}));
  }
  ch.send(note(K::Modify, "/w/c"));  // a batch open when the channel closes goes unsent
  ch.close();
  emitter.join();
  EXPECT_EQ(app.sent.size(), 1u);

  WatchChannel files;
  std::thread file_emitter([&] { explorer::run_file_emitter(files, "k.json", "/w/./k.json", app); });
  files.send(lost());
  {
    std::unique_lock lock(app.mu);
    ASSERT_TRUE(app.cv.wait_for(lock, seconds(10), [&] { return app.sent.size() == 2; }));
    EXPECT_EQ(app.sent[1], (std::pair<std::string, std::string>{"file-watch-change", "\"/w/./k.json\""}));
  }
  files.close();
  file_emitter.join();
}

// ---- what stays behind ------------------------------------------------------------------

std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

TEST(WatchLifecycle, StoppedWatchesLeaveNoThreadAndNoDescriptor) {
  TempDir base;
  fs::create_directories(base.path() / "w/a/b");
  Client app(paths_in(base.path()));
  const std::size_t threads = count_entries("/proc/self/task");
  const std::size_t fds = count_entries("/proc/self/fd");
  // Failed starts, before and after a watcher was made, leave nothing either.
  ASSERT_FALSE(app.call("explorer_watch_start", {{"root", (base.path() / "gone").string()}}).ok);
  put(base.path() / "plain", "x");
  ASSERT_FALSE(app.call("explorer_watch_start", {{"root", (base.path() / "plain").string()}}).ok);
  ASSERT_TRUE(app.call("explorer_watch_start", {{"root", (base.path() / "w").string()}}).ok);
  ASSERT_TRUE(app.call("file_watch_start", {{"path", (base.path() / "w/a/k.json").string()}}).ok);
  EXPECT_GT(count_entries("/proc/self/task"), threads);
  ASSERT_TRUE(app.call("explorer_watch_stop", {{"root", (base.path() / "w").string()}}).ok);
  ASSERT_TRUE(app.call("file_watch_stop", {{"path", (base.path() / "w/a/k.json").string()}}).ok);
  const auto deadline = Clock::now() + seconds(10);
  while (Clock::now() < deadline &&
         (count_entries("/proc/self/task") != threads || count_entries("/proc/self/fd") != fds))
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(count_entries("/proc/self/task"), threads);
  EXPECT_EQ(count_entries("/proc/self/fd"), fds);
}

}  // namespace
}  // namespace qv::testing
