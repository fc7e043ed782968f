// Explorer listing figures: one folder of 5,000 entries and a whole tree of 100,000 files
// listed folder by folder as the explorer tree does, each against `find` printing the same
// size and time of every entry in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "explorer/explorer.hpp"

namespace fs = std::filesystem;

namespace {

fs::path g_base;

void make_files(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) std::ofstream(dir / ("file-" + std::to_string(i) + ".txt")) << i;
}

void build_fixture() {
  std::string tmpl = (fs::temp_directory_path() / "qv-explorer-bench-XXXXXX").string();
  g_base = ::mkdtemp(tmpl.data());
  make_files(g_base / "flat", 5000);
  // 100 folders of 10 folders of 100 files.
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < 10; ++b) make_files(g_base / "tree" / ("d" + std::to_string(a)) / ("s" + std::to_string(b)), 100);
}

std::size_t list_tree(const std::string& root) {
  std::size_t files = 0;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    auto listing = qv::explorer::list_dir(root, rel);
    for (const auto& e : listing["entries"]) {
      if (e["isDir"].get<bool>()) pending.push_back(rel.empty() ? e["name"].get<std::string>() : rel + "/" + e["name"].get<std::string>());
      else ++files;
    }
  }
  return files;
}

void run_find(const fs::path& dir, const char* depth) {
  std::string cmd = "find '" + dir.string() + "' " + depth + " -printf '%s %T@\\n' > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

void BM_ListFolder5000(benchmark::State& state) {
  const std::string root = g_base.string();
  for (auto _ : state) benchmark::DoNotOptimize(qv::explorer::list_dir(root, "flat"));
  state.SetItemsProcessed(state.iterations() * 5000);
}

void BM_FindFolder5000(benchmark::State& state) {
  for (auto _ : state) run_find(g_base / "flat", "-mindepth 1 -maxdepth 1");
  state.SetItemsProcessed(state.iterations() * 5000);
}

void BM_ListTree100k(benchmark::State& state) {
  const std::string root = (g_base / "tree").string();
  for (auto _ : state) {
    if (list_tree(root) != 100000) state.SkipWithError("wrong file count");
  }
  state.SetItemsProcessed(state.iterations() * 101100);
}

void BM_FindTree100k(benchmark::State& state) {
  for (auto _ : state) run_find(g_base / "tree", "-mindepth 1");
  state.SetItemsProcessed(state.iterations() * 101100);
}

BENCHMARK(BM_ListFolder5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindFolder5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListTree100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindTree100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  build_fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_base);
  return 0;
}
