#pragma once
// The process-wide asynchronous runtime, created on first use. Its lanes never share
// threads, so that no kind of work waits behind another:
// - the pool: short tasks and timers;
// - the serial lane: one thread of its own, tasks one at a time in the order given;
// - the outside lane: calls that wait on the outside world (the network), each on a thread
//   of its own (idle threads are kept a while and reused), up to a bound beyond which they
//   wait for one another, never for the other lanes.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace qv {

class Runtime {
 public:
  static Runtime& instance();

  // At most this many outside calls run at once; later ones queue in arrival order.
  static constexpr std::size_t kMaxOutsideCalls = 64;

  void spawn(std::function<void()> task);
  // Runs the tasks given here one at a time, in the order they were given, on a thread of
  // their own.
  void serial(std::function<void()> task);
  // Runs a task that may wait long on the outside world.
  void outside(std::function<void()> task);
  // Runs `task` once after `delay` on the pool.
  void after(std::chrono::milliseconds delay, std::function<void()> task);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  ~Runtime();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
