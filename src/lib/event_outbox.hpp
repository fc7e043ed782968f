#pragma once
// Events on their way from any thread to the windows' pages. Events that pile up while the
// main thread is busy go to a page together, in one call, instead of one call each: every call
// crosses into the web process as a message of its own, and a message of more than a few
// kilobytes (a batch of terminal output) costs a shared-memory mapping on both sides.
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
};

class EventOutbox {
 public:
  // Queues an event. True when the outbox was empty, so that the caller schedules one take()
  // for it and everything queued after it until then.
  bool put(OutgoingEvent e) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(e));
    return items_.size() == 1;
  }

  // Everything queued, in the order it was put.
  std::vector<OutgoingEvent> take() {
    std::lock_guard lock(mu_);
    return std::exchange(items_, {});
  }

 private:
  std::mutex mu_;
  std::vector<OutgoingEvent> items_;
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
