#pragma once
// Output pacing of a session: the reader stops reading the terminal while more of its
// output than a high mark is still on its way to a window, and reads again once that window
// has acknowledged enough to come below a low mark. A program that writes faster than the
// page can take its output in then blocks on write, as it would on a terminal that stopped
// reading; nothing is dropped and memory stays bounded.
//
// Amounts count characters as the page counts them (UTF-16 code units), so that what a
// window acknowledges matches what was sent to it exactly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qv::pty {

// UTF-16 code units of valid UTF-8 text: one per character, two for those beyond U+FFFF.
std::uint64_t utf16_units(std::string_view utf8);

// The low mark sits close below the high one: reading starts again while the page still
// has most of the high mark to work through, so that the next output reaches it before it
// runs dry (the way back takes an acknowledgement, a read, a batch and a frame).
inline constexpr std::uint64_t kFlowHighMark = 1024 * 1024;
inline constexpr std::uint64_t kFlowLowMark = 768 * 1024;
// A window that has acknowledged nothing for this long while it holds the reader back is no
// longer waited for (its page hangs, or went away without saying so). What is sent meanwhile
// is still counted for it, so that its next acknowledgement counts it in again with the whole
// backlog it still has to work through.
inline constexpr std::chrono::seconds kFlowStallLimit{10};
// ...but only up to this backlog. A page that is alive but slow (a machine under heavy load)
// can also go that long between acknowledgements; without a bound the reader would run free
// at the program's full speed meanwhile, and the output piling up on the way to the page would
// slow it further and grow the application without limit.
inline constexpr std::uint64_t kFlowStallCap = 8 * kFlowHighMark;

// The sessions of one application share a window while several of them have output on its
// way at once (several programs flooding their terminals): each then holds its share of
// kFlowSharedWindow, at least kFlowMinShare. The page, which parses them all in turn, then has
// no more to work through in all than for one busy session (a quarter of it: it also draws them
// all, and takes turns between them), so that an interrupt shows its prompt soon and memory
// stays bounded; a single busy session keeps the whole high mark.
inline constexpr std::uint64_t kFlowSharedWindow = kFlowHighMark / 4;
inline constexpr std::uint64_t kFlowMinShare = 64 * 1024;
// A session counts as busy from this much outstanding on, until it is below half of it again.
inline constexpr std::uint64_t kFlowBusyMark = 64 * 1024;

class FlowShare {
 public:
  void join() { busy_.fetch_add(1, std::memory_order_relaxed); }
  void leave() { busy_.fetch_sub(1, std::memory_order_relaxed); }
  std::uint32_t busy() const { return busy_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> busy_{0};
};

class OutputGate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OutputGate(std::uint64_t high = kFlowHighMark, std::uint64_t low = kFlowLowMark,
                      Clock::duration stall_limit = kFlowStallLimit, std::uint64_t stall_cap = kFlowStallCap,
                      std::shared_ptr<FlowShare> share = nullptr)
      : high_(high), low_(low), stall_limit_(stall_limit), stall_cap_(stall_cap), share_(std::move(share)) {}
  // A session's gate: the default marks, shared with the other sessions through `share`.
  explicit OutputGate(std::shared_ptr<FlowShare> share)
      : OutputGate(kFlowHighMark, kFlowLowMark, kFlowStallLimit, kFlowStallCap, std::move(share)) {}
  ~OutputGate();
  OutputGate(const OutputGate&) = delete;
  OutputGate& operator=(const OutputGate&) = delete;

  // `units` of output were handed on towards every window.
  void sent(std::uint64_t units);
  // The window has taken in `units` more of this session's output. A window's first
  // acknowledgement makes it one that the reader waits for.
  void acknowledge(const std::string& window, std::uint64_t units);
  // The window's page is gone or was loaded again: what it had not acknowledged never will be.
  void forget(const std::string& window);
  // Wakes the reader for good (the session is closing).
  void close();

  // Blocks while the gate is paused: from when the slowest window has more than the high
  // mark outstanding (a stalled one: more than the stall cap) until it comes to the low mark
  // or below. Returns at once when closed
  // or when `stop` is set.
  void wait_until_open(const std::atomic<bool>& stop);

  // The most any window that is waited for, or stalled beyond the cap, has outstanding.
  std::uint64_t outstanding() const;
  bool paused() const;

 private:
  struct Window {
    std::uint64_t outstanding = 0;
    Clock::time_point last_ack;
    bool waited_for = true;  // false while stalled
  };
  std::uint64_t level_locked() const;
  void drop_stalled_locked(Clock::time_point now);
  // The marks in force: the session's share of them while others are busy too.
  std::uint64_t high_mark() const;
  std::uint64_t low_mark() const;
  // Joins or leaves the busy sessions for the level `level`.
  void note_level_locked(std::uint64_t level);

  const std::uint64_t high_;
  const std::uint64_t low_;
  const Clock::duration stall_limit_;
  const std::uint64_t stall_cap_;
  const std::shared_ptr<FlowShare> share_;
  bool busy_ = false;  // counted among the share's busy sessions
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Window> windows_;
  bool paused_ = false;
  bool closed_ = false;
};

}  // namespace qv::pty
