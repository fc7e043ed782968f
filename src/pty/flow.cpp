#include "pty/flow.hpp"

#include <algorithm>

namespace qv::pty {

std::uint64_t utf16_units(std::string_view utf8) {
  // Every byte but a continuation byte starts a character; a four-byte lead starts one that
  // needs a surrogate pair. Branch-free so that the compiler vectorises it.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char b = p[i];
    units += static_cast<unsigned>((b & 0xC0) != 0x80) + static_cast<unsigned>(b >= 0xF0);
  }
  return units;
}

void OutputGate::sent(std::uint64_t units) {
  std::lock_guard lock(mu_);
  for (auto& [label, w] : windows_) w.outstanding += units;
  if (level_locked() > high_) paused_ = true;
}

void OutputGate::acknowledge(const std::string& window, std::uint64_t units) {
  {
    std::lock_guard lock(mu_);
    Window& w = windows_[window];
    // Output that reached the page before it first acknowledged was never counted for it.
    w.outstanding -= std::min(w.outstanding, units);
    w.last_ack = Clock::now();
    w.waited_for = true;
    // A window counted in again after a stall may bring a backlog above the high mark.
    if (level_locked() > high_) paused_ = true;
    if (paused_ && level_locked() <= low_) paused_ = false;
    if (paused_) return;
  }
  cv_.notify_all();
}

void OutputGate::forget(const std::string& window) {
  {
    std::lock_guard lock(mu_);
    windows_.erase(window);
    if (paused_ && level_locked() <= low_) paused_ = false;
    if (paused_) return;
  }
  cv_.notify_all();
}

void OutputGate::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    paused_ = false;
  }
  cv_.notify_all();
}

void OutputGate::wait_until_open(const std::atomic<bool>& stop) {
  std::unique_lock lock(mu_);
  while (paused_ && !closed_ && !stop.load()) {
    // Woken by acknowledgements; the time-out only looks for windows that went silent and
    // for the stop flag.
    cv_.wait_for(lock, std::chrono::milliseconds(250));
    drop_stalled_locked(Clock::now());
  }
}

std::uint64_t OutputGate::outstanding() const {
  std::lock_guard lock(mu_);
  return level_locked();
}

bool OutputGate::paused() const {
  std::lock_guard lock(mu_);
  return paused_;
}

std::uint64_t OutputGate::level_locked() const {
  std::uint64_t level = 0;
  for (const auto& [label, w] : windows_)
    if (w.waited_for || w.outstanding > stall_cap_) level = std::max(level, w.outstanding);
  return level;
}

void OutputGate::drop_stalled_locked(Clock::time_point now) {
  for (auto& [label, w] : windows_)
    if (w.outstanding > low_ && now - w.last_ack >= stall_limit_) w.waited_for = false;
  if (paused_ && level_locked() <= low_) paused_ = false;
}

}  // namespace qv::pty
