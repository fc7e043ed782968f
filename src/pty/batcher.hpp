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

// An unbounded channel of texts from the reader to the batcher.
class TextChannel {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Status { Piece, Timeout, Disconnected };

  // False when the receiving end is gone; the text is then dropped.
  bool send(std::string text);
  void close_sender();
  void close_receiver();
  // Every text waiting, in order (appended to `out`); waits until `deadline` (for ever
  // without one) for the first. Disconnected once the sender is gone and every text has
  // been taken.
  Status recv(std::deque<std::string>& out, std::optional<Clock::time_point> deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

inline constexpr auto kBatchPause = std::chrono::milliseconds(2);
inline constexpr auto kBatchMaxAge = std::chrono::milliseconds(8);
inline constexpr std::size_t kBatchMaxBytes = 65535;

// The batcher thread's body: emits a batch when the output pauses for 2 ms, when 8 ms have
// passed since its first text, or when it holds more than 65,535 bytes; a last batch when
// the channel is disconnected.
// When the application takes events in as it emits them (AppHandle::takes_events_in_on_emit),
// every batch is acknowledged to `gate` once emitted.
void output_batcher(std::shared_ptr<TextChannel> channel, AppHandle& app, std::string session_id,
                    std::shared_ptr<OutputGate> gate);

}  // namespace qv::pty
