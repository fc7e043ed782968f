#include "lib/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

namespace qv {

struct Runtime::Impl {
  asio::thread_pool pool{std::max(4u, std::thread::hardware_concurrency())};
  asio::strand<asio::thread_pool::executor_type> strand{asio::make_strand(pool.get_executor())};
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}
Runtime::~Runtime() { impl_->pool.join(); }

Runtime& Runtime::instance() {
  // Leaked on purpose: tasks may still run while static destructors do.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->pool, std::move(task)); }

void Runtime::serial(std::function<void()> task) { asio::post(impl_->strand, std::move(task)); }

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) task();
  });
}

}  // namespace qv
