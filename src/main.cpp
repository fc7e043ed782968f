#include "framework/run.hpp"

#ifdef QUORVALE_UBSAN_SUPPRESSIONS
// Sanitized builds only: the checks that cannot work on objects of system libraries built
// without run-time type information are suppressed there (the file says which and why).
extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:suppressions=" QUORVALE_UBSAN_SUPPRESSIONS;
}
#endif

int main() { qv::run(); }
