// Folder watcher figures: the time from starting a recursive watch on a tree of 100,000
// files in 10,000 folders until its last folder is watched, against `find` listing the
// same folders, measured alternately; then the process's CPU time over an idle minute
// with the watch in place. Prints figures; fails on none of them.
//   bench_watch [idle seconds, default 60]
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs_watch.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 10000;
constexpr int kFilesPerFolder = 10;

// "<prefix><n><suffix>", appended in place.
std::string named(const char* prefix, int n, const char* suffix = "") {
  std::string s = prefix;
  s += std::to_string(n);
  s += suffix;
  return s;
}

fs::path build_tree() {
  std::string tmpl = (fs::temp_directory_path() / "qv-watch-bench-XXXXXX").string();
  fs::path base = ::mkdtemp(tmpl.data());
  // 100 folders of 100 folders, each with 10 files.
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < kFolders / 100; ++b) {
      fs::path dir = base / named("d", a) / named("s", b);
      fs::create_directories(dir);
      for (int f = 0; f < kFilesPerFolder; ++f) std::ofstream(dir / named("f", f, ".txt")) << f;
    }
  return base;
}

// The kernel watches of this process's inotify instance, read from its fdinfo.
int watches_in_place() {
  int count = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[64] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::string(target) != "anon_inode:inotify") continue;
    std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
    std::string line;
    while (std::getline(info, line)) count += line.rfind("inotify wd:", 0) == 0;
  }
  ::closedir(d);
  return count;
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Starts a watch and waits until every folder of the tree has its kernel watch.
double time_watch(const fs::path& tree, std::unique_ptr<qv::FsWatcher>& keep) {
  auto channel = std::make_shared<qv::WatchChannel>();
  auto made = qv::make_fs_watcher(channel);
  if (qv::failed(made)) {
    std::fprintf(stderr, "%s\n", std::get<1>(made).c_str());
    std::exit(1);
  }
  keep = std::get<0>(std::move(made));
  const auto start = Clock::now();
  std::string err = keep->watch(tree.string(), true);
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::exit(1);
  }
  const int want = kFolders + 100 + 1;
  while (watches_in_place() < want) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return seconds_since(start);
}

double time_find(const fs::path& tree) {
  const auto start = Clock::now();
  std::string cmd = "find '" + tree.string() + "' -type d > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const fs::path tree = build_tree();
  std::vector<double> watch_s, find_s;
  for (int round = 0; round < 5; ++round) {
    find_s.push_back(time_find(tree));
    std::unique_ptr<qv::FsWatcher> w;
    watch_s.push_back(time_watch(tree, w));
    w.reset();
    // The instance goes with its last watcher; wait until the next round starts afresh.
    while (watches_in_place() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::sort(watch_s.begin(), watch_s.end());
  std::sort(find_s.begin(), find_s.end());
  std::printf("watch 10,000 folders (100,000 files) until the last is watched: median %.3f s (best %.3f s)\n",
              watch_s[2], watch_s[0]);
  std::printf("find listing the same folders:                               median %.3f s (best %.3f s)\n",
              find_s[2], find_s[0]);

  std::unique_ptr<qv::FsWatcher> w;
  time_watch(tree, w);
  const double cpu_before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const double cpu = cpu_seconds() - cpu_before;
  std::printf("CPU time of the process over %d s idle with the watch in place: %.4f s (%d kernel watches)\n",
              idle_seconds, cpu, watches_in_place());
  w.reset();
  std::error_code ec;
  fs::remove_all(tree, ec);
  return 0;
}
