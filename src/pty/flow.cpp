#include "pty/flow.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::pty {

std::uint64_t utf16_units(std::string_view utf8) {
  // Every byte but a continuation byte starts a character; a four-byte lead starts one that
  // needs a surrogate pair. Counted on every piece of output, so 16 bytes at a time: the
  // per-byte counts add up in byte lanes, summed before a lane could overflow.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::uint64_t units = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i continuation_below = _mm_set1_epi8(char(0xC0)), four_from = _mm_set1_epi8(char(0xF0));
  while (i + 16 <= n) {
    __m128i continuations = _mm_setzero_si128(), fours = _mm_setzero_si128();
    for (unsigned k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // Signed, 0x80-0xBF is below 0xC0 (-64) and nothing else is.
      continuations = _mm_sub_epi8(continuations, _mm_cmplt_epi8(v, continuation_below));
      fours = _mm_sub_epi8(fours, _mm_cmpeq_epi8(_mm_max_epu8(v, four_from), v));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_sad_epu8(continuations, zero), f = _mm_sad_epu8(fours, zero);
    const auto sum = [](__m128i x) {
      return std::uint64_t(_mm_cvtsi128_si32(x)) + std::uint64_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(x, x)));
    };
    units += sum(f) - sum(c);
  }
  units += i;
#endif
  for (; i < n; ++i) {
    const unsigned char b = p[i];
    units += static_cast<unsigned>((b & 0xC0) != 0x80) + static_cast<unsigned>(b >= 0xF0);
  }
  return units;
}

OutputGate::~OutputGate() {
  if (busy_) share_->leave();
}

std::uint64_t OutputGate::high_mark() const {
  const std::uint32_t busy = share_ ? share_->busy() : 0;
  return busy > 1 ? std::min(high_, std::max(kFlowMinShare, kFlowSharedWindow / busy)) : high_;
}

std::uint64_t OutputGate::low_mark() const {
  const std::uint64_t high = high_mark();
  return high == high_ ? low_ : high * low_ / high_;
}

void OutputGate::note_level_locked(std::uint64_t level) {
  if (!share_) return;
  if (!busy_ && level > kFlowBusyMark && !closed_) {
    busy_ = true;
    share_->join();
  } else if (busy_ && (level < kFlowBusyMark / 2 || closed_)) {
    busy_ = false;
    share_->leave();
  }
}

void OutputGate::sent(std::uint64_t units) {
  std::lock_guard lock(mu_);
  for (auto& [label, w] : windows_) w.outstanding += units;
  const std::uint64_t level = level_locked();
  note_level_locked(level);
  if (level > high_mark()) paused_ = true;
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
    const std::uint64_t level = level_locked();
    note_level_locked(level);
    if (level > high_mark()) paused_ = true;
    if (paused_ && level <= low_mark()) paused_ = false;
    if (paused_) return;
  }
  cv_.notify_all();
}

void OutputGate::forget(const std::string& window) {
  {
    std::lock_guard lock(mu_);
    windows_.erase(window);
    note_level_locked(level_locked());
    if (paused_ && level_locked() <= low_mark()) paused_ = false;
    if (paused_) return;
  }
  cv_.notify_all();
}

void OutputGate::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    paused_ = false;
    note_level_locked(0);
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
    if (w.outstanding > low_mark() && now - w.last_ack >= stall_limit_) w.waited_for = false;
  note_level_locked(level_locked());
  if (paused_ && level_locked() <= low_mark()) paused_ = false;
}

}  // namespace qv::pty
