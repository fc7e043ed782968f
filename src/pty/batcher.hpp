#pragma once
// Output batching: a session's masked output gathered into "pty-output" events.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pty/flow.hpp"

namespace qv {
class AppHandle;
}

namespace qv::pty {

// Appends `s` as a JSON string: quote and backslash escaped, \b \t \n \f \r, other control
// characters as \u00xx; everything else, non-ASCII included, as it is.
void append_json_string(std::string& out, std::string_view s);
// The same without the enclosing quotes.
void append_json_escaped(std::string& out, std::string_view s);

// {"sessionId":…,"data":…} and {"sessionId":…,"reason":…}, compact.
std::string pty_output_payload(std::string_view session_id, std::string_view data);
std::string session_closed_payload(std::string_view session_id, std::string_view reason);

inline constexpr auto kBatchPause = std::chrono::milliseconds(2);

// An unbounded channel of texts from the reader to the batcher. The receiver is woken only
// when it has to act: for the first text after it went idle, when more than it has room for
// is waiting, or when the sender is gone; otherwise it takes what arrived when it looks for
// a pause anyway. A steady flow of small reads then wakes it every couple of milliseconds
// instead of once per read.
class TextChannel {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Status { Piece, Timeout, Disconnected };

  // False when the receiving end is gone; the text is then dropped.
  bool send(std::string text);
  void close_sender();
  void close_receiver();
  // Every text waiting, in order (appended to `out`). Idle: waits for the first text.
  // Otherwise waits until more than `room` bytes are waiting or `pause` has passed since the
  // last text arrived (Timeout when nothing is waiting then). Disconnected once the sender
  // is gone and every text has been taken.
  Status recv(std::deque<std::string>& out, bool idle, std::size_t room, Clock::duration pause = kBatchPause);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  Clock::time_point last_arrival_{};
  bool idle_waiting_ = false;
  std::size_t room_ = static_cast<std::size_t>(-1);  // of a receiver waiting for a pause
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

inline constexpr auto kBatchMaxAge = std::chrono::milliseconds(8);
inline constexpr std::size_t kBatchMaxBytes = 65535;

// The batcher thread's body: emits a batch when the output pauses for 2 ms, when 8 ms have
// passed since its first text (seen when it next takes texts in), or when it holds more than
// 65,535 bytes; a last batch when the channel is disconnected.
// When the application takes events in as it emits them (AppHandle::takes_events_in_on_emit),
// every batch is acknowledged to `gate` once emitted.
void output_batcher(std::shared_ptr<TextChannel> channel, AppHandle& app, std::string session_id,
                    std::shared_ptr<OutputGate> gate);

}  // namespace qv::pty
