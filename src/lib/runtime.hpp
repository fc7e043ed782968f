#pragma once
// The process-wide asynchronous runtime, created on first use. Its lanes never share
// threads, so that no kind of work waits behind another:
// - the pool: short tasks and timers;
// - the serial lane: one thread of its own, tasks one at a time in the order given;
// - the outside lanes: calls that wait on the outside world (the network), each on a thread
//   of its own (idle threads are kept a while and reused), up to a bound beyond which they
//   wait for one another, never for the other lanes. The gateway's calls, the usage
//   read-outs and the updates have a lane each, so that stuck gateway calls never hold up a
//   usage read-out or an update check.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace qv {

enum class OutsideLane { Gateway, Usage, Updates };

class Runtime {
 public:
  static Runtime& instance();

  // At most this many calls of a lane run at once; later ones queue in arrival order.
  static constexpr std::size_t kMaxOutsideCalls = 64;  // the gateway's lane
  static constexpr std::size_t kMaxUsageCalls = 8;
  static constexpr std::size_t kMaxUpdateCalls = 8;

  void spawn(std::function<void()> task);
  // Runs the tasks given here one at a time, in the order they were given, on a thread of
  // their own.
  void serial(std::function<void()> task);
  // Runs a task that may wait long on the outside world, on its lane.
  void outside(OutsideLane lane, std::function<void()> task);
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
