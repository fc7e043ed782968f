// Stands in for a new version of the program in the update tests: it writes its arguments
// to the file named by QUORVALE_TEST_PROBE_MARKER and ends. When QUORVALE_TEST_PROBE_WATCH
// names a program's arguments (separated by spaces), a line says whether such a process
// still runs at the moment the probe starts.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool process_runs(std::string cmdline) {
  for (char& c : cmdline)
    if (c == ' ') c = '\0';
  cmdline += '\0';
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (const dirent* e = ::readdir(proc)) {
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text == cmdline) found = true;
  }
  ::closedir(proc);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const char* marker = std::getenv("QUORVALE_TEST_PROBE_MARKER");
  if (!marker) return 2;
  const char* watch = std::getenv("QUORVALE_TEST_PROBE_WATCH");
  const bool watched_runs = watch && process_runs(watch);
  std::FILE* f = std::fopen(marker, "w");
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  if (watched_runs) std::fprintf(f, "still running: %s\n", watch);
  std::fputs("ran\n", f);
  std::fclose(f);
  return 0;
}
