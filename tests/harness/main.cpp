// quorvale-harness: the dispatcher and services without a window system, one JSON request
// per input line, answers and events as JSON lines.
#include <cstdlib>
#include <iostream>
#include <string>

#include "headless_app.hpp"
#include "platform/memory.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main() {
  qv::platform::return_large_blocks_to_the_system();
  std::ios::sync_with_stdio(false);
  // Answers are written from worker threads under the app's output lock; a cin tied to cout
  // would flush cout from this thread before every read, outside that lock, and could merge
  // or cut lines.
  std::cin.tie(nullptr);
  qv::HeadlessApp app(qv::Paths::from_environment(), std::cout);
  std::string line;
  while (std::getline(std::cin, line)) app.handle_line(line);
  app.wait_idle();
  app.shutdown();
  // Background threads (monitors, timers) may still hold the app: end here without
  // running destructors under them.
  std::cout.flush();
#if defined(__SANITIZE_ADDRESS__)
  // _Exit skips the leak check that would run at exit: run it here, with every session
  // closed and every request answered. A leak ends the process with an error.
  __lsan_do_leak_check();
#endif
  std::_Exit(0);
}
