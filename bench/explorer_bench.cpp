// Explorer listing: the listing command's handler (its answer serialised into the text the
// page receives) against a plain readdir + fstatat loop over the same folder in this same
// process, taking turns, the order flipping every round. Two cases: one folder of 5,000
// entries, and a tree of 100,000 files in 1,100 folders listed folder by folder from its
// root as the explorer tree opens them. Each round keeps each side's fastest turn and yields
// one ratio (the loop's time over the command's: the command's rate as a share of the
// loop's); the figures are the medians over the rounds with their spread. Every run checks
// that it found every entry, and the command's answers are checked against the loop's.
//   bench_explorer [rounds]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"

#include "bench_stats.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTurns = 3;  // per side and round

fs::path g_base;
bool g_ok = true;

void check(bool ok, const char* what) {
  if (!ok) std::printf("  FAILED: %s\n", what);
  g_ok = g_ok && ok;
}

// "<prefix><n><suffix>", appended in place.
std::string named(const char* prefix, int n, const char* suffix = "") {
  std::string s = prefix;
  s += std::to_string(n);
  s += suffix;
  return s;
}

// Files with a little content, one folder in 50, and some names beyond ASCII.
void make_entries(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    if (i % 50 == 49) fs::create_directory(dir / named("folder-", i));
    else if (i % 7 == 0) std::ofstream(dir / named("Übersicht-", i, ".md")) << "# " << i;
    else std::ofstream(dir / named("file-", i, ".txt")) << i;
  }
}

void build_fixture() {
  std::string tmpl = (fs::temp_directory_path() / "qv-explorer-bench-XXXXXX").string();
  g_base = ::mkdtemp(tmpl.data());
  make_entries(g_base / "flat", 5000);
  // 100 folders of 10 folders of 100 files.
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < 10; ++b) {
      const fs::path dir = g_base / "tree" / named("d", a) / named("s", b);
      fs::create_directories(dir);
      for (int f = 0; f < 100; ++f) std::ofstream(dir / named("file-", f, ".txt")) << f;
    }
}

// A host that nothing is sent to: the listing emits no events.
class QuietApp final : public qv::AppHandle, public qv::HostServices {
 public:
  QuietApp() : AppHandle(qv::Paths{g_base / "data", g_base, g_base, g_base}) {}
  void emit(const std::string&, const std::string&) override {}
  HostServices& host() override { return *this; }
  qv::Result<qv::Unit> clipboard_write_text(const std::string&) override { return qv::Unit{}; }
  qv::Result<std::optional<std::string>> clipboard_read_text() override { return std::optional<std::string>(); }
  qv::Result<qv::Unit> clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override {
    return qv::Unit{};
  }
  qv::Result<bool> is_window_foreground(const std::string&) override { return false; }
};

// What a listing found: names (with "/" after a folder's) and the sum of the sizes.
struct Found {
  std::size_t files = 0, folders = 0;
  double bytes = 0;
  std::vector<std::string> names;
};

// The command, as the dispatcher runs it: its handler, its answer's text.
class Command {
 public:
  Command() {
    qv::register_all_commands(registry_);
    handler_ = registry_.find("explorer_list_dir");
    if (!handler_) std::abort();
  }
  std::string answer(const std::string& root, const std::string& rel) {
    qv::Args args(qv::json{{"root", root}, {"rel", rel}});
    qv::CallContext ctx{app_, "explorer_list_dir", std::nullopt, nullptr};
    qv::Answer a = (*handler_)(args, ctx);
    if (a.is_error()) {
      std::printf("  explorer_list_dir %s: %s\n", rel.c_str(), a.body.c_str());
      std::exit(1);
    }
    return std::move(a.body);
  }

 private:
  QuietApp app_;
  qv::CommandRegistry registry_;
  const qv::Handler* handler_ = nullptr;
};

// The folder `rel` of `root` and, with `recurse`, every folder below it, through the
// command; folders are opened one by one as the explorer tree does.
Found list_by_command(Command& cmd, const std::string& root, const std::string& rel, bool recurse, bool keep_names,
                      std::size_t& answer_bytes) {
  Found f;
  std::vector<std::string> pending{rel};
  while (!pending.empty()) {
    const std::string at = std::move(pending.back());
    pending.pop_back();
    const std::string text = cmd.answer(root, at);
    answer_bytes += text.size();
    if (!keep_names) {
      // Read with a plain scan rather than a JSON parser, so that taking the answer in does
      // not weigh on the figure (the fixture's folder names need no escapes).
      const std::string open = "{\"name\":\"";
      for (std::size_t p = 0; (p = text.find(open, p)) != std::string::npos;) {
        const std::size_t start = p + open.size(), end = text.find('"', start);
        const bool dir = text.compare(end, 15, "\",\"isDir\":true,") == 0;
        dir ? ++f.folders : ++f.files;
        if (dir && recurse) {
          const std::string name = text.substr(start, end - start);
          pending.push_back(at.empty() ? name : at + "/" + name);
        }
        p = end;
      }
      continue;
    }
    const auto listing = qv::ojson::parse(text);
    for (const auto& e : listing["entries"]) {
      const std::string& name = e["name"].get_ref<const std::string&>();
      const bool dir = e["isDir"].get<bool>();
      dir ? ++f.folders : ++f.files;
      f.bytes += e["size"].get<double>();
      if (keep_names) f.names.push_back(name + (dir ? "/" : ""));
      if (dir && recurse) pending.push_back(at.empty() ? name : at + "/" + name);
    }
  }
  return f;
}

// The anchor: the same folders read with readdir and fstatat, each entry's name, kind, size
// and time kept.
Found list_by_loop(const std::string& path, bool recurse, bool keep_names) {
  struct Entry {
    std::string name;
    bool dir;
    double size, mtime;
  };
  Found f;
  std::vector<std::string> pending{path};
  std::vector<Entry> entries;
  while (!pending.empty()) {
    const std::string at = std::move(pending.back());
    pending.pop_back();
    DIR* d = ::opendir(at.c_str());
    if (!d) std::abort();
    entries.clear();
    while (dirent* e = ::readdir(d)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      struct stat st {};
      if (::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const bool dir = S_ISDIR(st.st_mode);
      entries.push_back({n, dir, dir ? 0.0 : double(st.st_size), double(st.st_mtim.tv_sec) * 1000});
    }
    ::closedir(d);
    for (const auto& e : entries) {
      e.dir ? ++f.folders : ++f.files;
      f.bytes += e.size;
      if (keep_names) f.names.push_back(e.name + (e.dir ? "/" : ""));
      if (e.dir && recurse) pending.push_back(at + "/" + e.name);
    }
  }
  return f;
}

using bench_stats::median;
using bench_stats::load_average;

double time_of(const std::function<void()>& run) {
  const auto t0 = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void compare(Command& cmd, const char* label, const std::string& root, const std::string& rel, bool recurse,
             std::size_t files, std::size_t folders, int rounds) {
  const std::string path = rel.empty() ? root : root + "/" + rel;
  // The command's answers hold what the loop finds, entry for entry.
  std::size_t answer_bytes = 0;
  Found a = list_by_command(cmd, root, rel, recurse, true, answer_bytes);
  Found b = list_by_loop(path, recurse, true);
  std::sort(a.names.begin(), a.names.end());
  std::sort(b.names.begin(), b.names.end());
  check(a.names == b.names && a.bytes == b.bytes, "the command's answers differ from what the loop found");

  std::vector<double> command_s, loop_s, ratios, loads;
  for (int r = 0; r < rounds; ++r) {
    loads.push_back(load_average());
    double best_cmd = 1e9, best_loop = 1e9;
    for (int t = 0; t < kTurns; ++t) {
      for (int k = 0; k < 2; ++k) {
        if ((k + r) % 2 == 0) {
          Found f;
          answer_bytes = 0;
          best_cmd = std::min(best_cmd, time_of([&] { f = list_by_command(cmd, root, rel, recurse, false, answer_bytes); }));
          check(f.files == files && f.folders == folders, "the command missed entries");
        } else {
          Found f;
          best_loop = std::min(best_loop, time_of([&] { f = list_by_loop(path, recurse, false); }));
          check(f.files == files && f.folders == folders, "the loop missed entries");
        }
      }
    }
    command_s.push_back(best_cmd);
    loop_s.push_back(best_loop);
    ratios.push_back(best_loop / best_cmd);
  }
  std::printf("  %-44s %8.2f ms %8.2f ms %6.2f  %4.2f-%4.2f  %5.2f-%5.2f\n", label, median(command_s) * 1e3,
              median(loop_s) * 1e3, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), *std::min_element(loads.begin(), loads.end()),
              *std::max_element(loads.begin(), loads.end()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  build_fixture();
  Command cmd;
  std::printf("explorer listing, medians of %d rounds; in each, the command and a readdir + fstatat loop take %d turns\n"
              "each in this process and keep their fastest\n",
              rounds, kTurns);
  std::printf("  %-44s %11s %11s %6s  %9s  %11s\n", "", "command", "loop", "share", "(range)", "load avg");
  compare(cmd, "one folder of 5,000 entries", g_base.string(), "flat", false, 4900, 100, rounds);
  compare(cmd, "a tree of 100,000 files in 1,100 folders", (g_base / "tree").string(), "", true, 100000, 1100, rounds);
  std::printf("%s\n", g_ok ? "checked: the command's answers hold every entry the loop found, and every run found them all"
                           : "CHECKS FAILED");
  std::error_code ec;
  fs::remove_all(g_base, ec);
  return g_ok ? 0 : 1;
}
