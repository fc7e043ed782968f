/*
 * Runs callables on separate groups of threads. Short work, timers and ordered work go to asio
 * pools, while calls that may block go to one of three elastic lanes, each with its own lock,
 * queue and thread count. In a lane, post() hands a task to an idle thread or starts a new one,
 * and run() is the loop those threads execute.
 */
#include "lib/runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace qv {

namespace {

// Threads made on demand, one per task in flight up to `max`; a thread idle for
// `kIdleLife` ends.
class ElasticLane {
 public:
  explicit ElasticLane(std::size_t max) : max_(max) {}

  void post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    // idle_ still counts threads notified but not yet awake, so it is compared with the whole
    // queue: with one idle thread, a second quick post sees 2 > 1 and starts another. At max_ the
    // task stays queued until a busy thread loops back.
    if (queue_.size() <= idle_) {
      cv_.notify_one();
    } else if (threads_ < max_) {
      ++threads_;
      std::thread([this] { run(); }).detach();
    }
  }

 private:
  static constexpr auto kIdleLife = std::chrono::seconds(30);

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        // The predicate is checked again on timeout with mu_ held, so a task queued at the last
        // moment is still taken.
        bool got = cv_.wait_for(lock, kIdleLife, [this] { return !queue_.empty(); });
        --idle_;
        if (!got) {
          --threads_;
          return;
        }
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what the task holds is released off the lock
      lock.lock();
    }
  }

  const std::size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace

struct Runtime::Impl {
  asio::thread_pool pool{std::max(4u, std::thread::hardware_concurrency())};
  // One thread: its tasks run in the order posted.
  asio::thread_pool serial{1};
  ElasticLane gateway{kMaxOutsideCalls};
  ElasticLane usage{kMaxUsageCalls};
  ElasticLane updates{kMaxUpdateCalls};
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}
Runtime::~Runtime() {
  impl_->serial.join();
  impl_->pool.join();
}

Runtime& Runtime::instance() {
  // Leaked on purpose: tasks may still run while static destructors do.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->pool, std::move(task)); }

void Runtime::serial(std::function<void()> task) { asio::post(impl_->serial, std::move(task)); }

void Runtime::outside(OutsideLane lane, std::function<void()> task) {
  switch (lane) {
    case OutsideLane::Gateway: impl_->gateway.post(std::move(task)); break;
    case OutsideLane::Usage: impl_->usage.post(std::move(task)); break;
    case OutsideLane::Updates: impl_->updates.post(std::move(task)); break;
  }
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  // The handler owns the timer, since destroying a steady_timer cancels its wait and the task
  // would be skipped.
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) task();
  });
}

}  // namespace qv
