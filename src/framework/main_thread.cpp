/*
 * Runs closures on the GLib main loop: each is moved to the heap, called once by its source and
 * freed by the source's destroy notify.
 */
#include "framework/main_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <glib.h>

namespace qv::main_thread {

namespace {
// Matches no running thread until init sets it, so init has to come before any is_main or
// post_and_wait.
std::thread::id g_main_id;

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void init() { g_main_id = std::this_thread::get_id(); }
bool is_main() { return std::this_thread::get_id() == g_main_id; }

void post(std::function<void()> fn) {
  // Idle sources of one priority are dispatched in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
}

void post_after(std::chrono::milliseconds wait, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()), run_once,
                     new std::function<void()>(std::move(fn)), destroy_fn);
}

void post_and_wait(const std::function<void()>& fn) {
  // Waiting here on the main thread would block the very loop that has to run fn.
  if (is_main()) {
    fn();
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  post([&] {
    fn();
    // Notifying under the lock keeps the waiter from returning and destroying cv during the call.
    std::lock_guard lock(mu);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done; });
}

}  // namespace qv::main_thread
