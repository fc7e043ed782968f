#pragma once
// One terminal session and the parts of it that its threads share.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/pty.hpp"
#include "pty/flow.hpp"

namespace qv {

// The writer and the master side; both present from creation until the session's process
// tree has been ended on close.
struct PtyHandles {
  std::unique_ptr<pty::PtyWriter> writer;
  std::unique_ptr<pty::PtyMaster> master;
};

struct PtyLock {
  std::mutex mu;
  PtyHandles handles;
};

struct ChildLock {
  std::mutex mu;
  std::unique_ptr<pty::PtyChild> child;
};

// Set when the shell first shows a prompt; `shown` counts that one and every later prompt,
// or sign that the line editor reads again, the reader saw while `watched` asked it to look. `cancelled` is set when the session is
// closed, so that whoever waits for a prompt stops waiting.
struct PromptFlag {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  bool cancelled = false;
  std::uint64_t shown = 0;
  std::atomic<bool> watched{false};

  void set_ready() {
    {
      std::lock_guard lock(mu);
      ready = true;
      ++shown;
    }
    cv.notify_all();
  }
  // The line editor reads again without a prompt shown (it took an interrupt and went on
  // reading the same line).
  void set_reading() {
    {
      std::lock_guard lock(mu);
      ++shown;
    }
    cv.notify_all();
  }
  void cancel() {
    {
      std::lock_guard lock(mu);
      cancelled = true;
    }
    cv.notify_all();
  }
};

struct PtySession {
  std::shared_ptr<PtyLock> pty;
  std::shared_ptr<ChildLock> child;
  std::shared_ptr<std::atomic<bool>> closed;
  std::shared_ptr<PromptFlag> prompt_ready;
  std::shared_ptr<pty::OutputGate> gate;
};

}  // namespace qv
