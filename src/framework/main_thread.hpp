#pragma once
// Hands work to the main thread, which runs the GTK loop and owns every window and web view.
#include <chrono>
#include <functional>

namespace qv::main_thread {

// Records the calling thread as the main thread. Called once at start-up.
void init();
bool is_main();

// Queues `fn` to run on the main thread; calls from one thread run in the order posted.
void post(std::function<void()> fn);

// Queues `fn` to run on the main thread once `wait` has passed.
void post_after(std::chrono::milliseconds wait, std::function<void()> fn);

// Runs `fn` on the main thread and waits for it (runs it directly when already there).
void post_and_wait(const std::function<void()>& fn);

}  // namespace qv::main_thread
