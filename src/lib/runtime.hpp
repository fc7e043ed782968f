#pragma once
// The process-wide asynchronous runtime: a thread pool for task commands and timers,
// created on first use.
#include <chrono>
#include <functional>
#include <memory>

namespace qv {

class Runtime {
 public:
  static Runtime& instance();

  void spawn(std::function<void()> task);
  // Runs the tasks given here one at a time, in the order they were given, on the pool.
  void serial(std::function<void()> task);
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
