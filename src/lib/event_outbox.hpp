#pragma once
// Events on their way from any thread to the windows' pages. Events that pile up while the
// main thread is busy go to a page together, in one call, instead of one call each: every call
// crosses into the web process as a message of its own, and a message of more than a few
// kilobytes (a batch of terminal output) costs a shared-memory mapping on both sides.
//
// An event no page needs at once (output of a session no page shows) may wait up to
// kRestingEventWait to go with the others of its kind: two dozen shells printing in hidden
// workspaces would otherwise cost the page a call for each of their pieces. Any other event
// takes everything waiting along, so the order stays as emitted.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct OutgoingEvent {
  std::string target;   // a window's label; empty: every window
  std::string event;
  std::string payload;  // JSON
  bool utf8 = true;     // event and payload are valid UTF-8
  bool resting = false; // may wait for kRestingEventWait
};

inline constexpr std::chrono::milliseconds kRestingEventWait{200};

class EventOutbox {
 public:
  // What the caller of put() or hurry() schedules: nothing (a take() is on its way), a take()
  // as soon as it can, or one after kRestingEventWait.
  enum class Schedule { None, Now, Later };

  // Queues an event; the caller schedules what the answer says. A take() scheduled now takes
  // everything queued until it runs; a later one, what is queued by then.
  Schedule put(OutgoingEvent e) {
    std::lock_guard lock(mu_);
    const bool resting = e.resting;
    items_.push_back(std::move(e));
    if (now_) return Schedule::None;
    if (!resting) {
      now_ = true;
      return Schedule::Now;
    }
    if (later_) return Schedule::None;
    later_ = true;
    return Schedule::Later;
  }

  // Resting events are wanted now (a page shows their session again). True when the caller
  // schedules a take() as soon as it can.
  bool hurry() {
    std::lock_guard lock(mu_);
    if (now_ || items_.empty()) return false;
    now_ = true;
    return true;
  }

  // Everything queued, in the order it was put. `later`: the take() scheduled for later.
  std::vector<OutgoingEvent> take(bool later = false) {
    std::lock_guard lock(mu_);
    now_ = false;
    if (later) later_ = false;
    return std::exchange(items_, {});
  }

 private:
  std::mutex mu_;
  std::vector<OutgoingEvent> items_;
  bool now_ = false;    // a take() as soon as possible is scheduled
  bool later_ = false;  // a take() after the wait is scheduled
};

// The events for the window `label`, in order, split into calls: a call ends before it would
// pass `max_bytes` of payload (it holds at least one event), and an event that is not valid
// UTF-8 goes alone. Each call is a list of indices into `events`.
inline std::vector<std::vector<std::size_t>> page_calls(const std::vector<OutgoingEvent>& events,
                                                        const std::string& label, std::size_t max_bytes) {
  std::vector<std::vector<std::size_t>> calls;
  std::vector<std::size_t> call;
  std::size_t bytes = 0;
  auto close = [&] {
    if (!call.empty()) calls.push_back(std::exchange(call, {}));
    bytes = 0;
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const OutgoingEvent& e = events[i];
    if (!e.target.empty() && e.target != label) continue;
    if (!e.utf8) {
      close();
      calls.push_back({i});
      continue;
    }
    if (!call.empty() && bytes + e.payload.size() > max_bytes) close();
    call.push_back(i);
    bytes += e.payload.size();
  }
  close();
  return calls;
}

}  // namespace qv
