#pragma once
// Threads of the terminal sessions: 2 MiB stacks, and a count of the ones still running
// so that shutting the manager down can wait until none of them touches the application.
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qv::pty {

inline constexpr std::size_t kThreadStack = 2 * 1024 * 1024;

// Counts running threads; wait_idle() returns once every token has been released.
class ThreadTracker {
 public:
  class Token {
   public:
    Token() = default;
    explicit Token(std::shared_ptr<ThreadTracker> t) : t_(std::move(t)) {
      if (t_) t_->enter();
    }
    Token(Token&& o) noexcept : t_(std::move(o.t_)) {}
    Token& operator=(Token&& o) noexcept {
      if (this != &o) {
        release();
        t_ = std::move(o.t_);
      }
      return *this;
    }
    ~Token() { release(); }
    void release() {
      if (auto t = std::move(t_)) t->leave();
    }

   private:
    std::shared_ptr<ThreadTracker> t_;
  };

  void wait_idle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  void enter() {
    std::lock_guard lock(mu_);
    ++running_;
  }
  void leave() {
    std::lock_guard lock(mu_);
    if (--running_ == 0) cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

namespace detail {
template <typename F>
struct ThreadJob {
  std::optional<F> fn;
  ThreadTracker::Token token;
  static void* run(void* p) {
    auto* job = static_cast<ThreadJob*>(p);
    (*job->fn)();
    // Everything the body captured goes before the token: whoever waits on the tracker may
    // destroy what those captures referred to.
    job->fn.reset();
    delete job;
    return nullptr;
  }
};
}  // namespace detail

// Starts `fn` on a new thread with a 2 MiB stack, counted by `tracker` (may be null) until
// it ends. Detached unless `handle` is given, in which case the caller joins it. Returns ""
// or the reason the thread could not be started.
template <typename F>
std::string start_thread(F fn, const std::shared_ptr<ThreadTracker>& tracker, pthread_t* handle = nullptr) {
  auto* job = new detail::ThreadJob<F>{std::move(fn), ThreadTracker::Token(tracker)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kThreadStack);
  pthread_attr_setdetachstate(&attr, handle ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, &detail::ThreadJob<F>::run, job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete job;
    return std::string("failed to start a thread: ") + std::strerror(rc);
  }
  if (handle) *handle = tid;
  return "";
}

}  // namespace qv::pty
