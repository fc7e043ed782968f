#pragma once
// The terminal session manager: the one piece of application state.

namespace qv {

class PtyManager {
 public:
  PtyManager() = default;
  PtyManager(const PtyManager&) = delete;
  PtyManager& operator=(const PtyManager&) = delete;

  // Ends every session; called when the host shuts down.
  void shutdown() {}
};

}  // namespace qv
