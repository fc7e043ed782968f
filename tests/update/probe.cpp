// Stands in for a new version of the program in the update tests: it writes its arguments
// to the file named by QUORVALE_TEST_PROBE_MARKER and ends.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* marker = std::getenv("QUORVALE_TEST_PROBE_MARKER");
  if (!marker) return 2;
  std::FILE* f = std::fopen(marker, "w");
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fputs("ran\n", f);
  std::fclose(f);
  return 0;
}
