// quorvale-harness: the dispatcher and services without a window system, one JSON request
// per input line, answers and events as JSON lines.
#include <cstdlib>
#include <iostream>
#include <string>

#include "headless_app.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  qv::HeadlessApp app(qv::Paths::from_environment(), std::cout);
  std::string line;
  while (std::getline(std::cin, line)) app.handle_line(line);
  app.wait_idle();
  app.shutdown();
  // Background threads (monitors, timers) may still hold the app: end here without
  // running destructors under them.
  std::cout.flush();
  std::_Exit(0);
}
