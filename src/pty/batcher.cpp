#include "pty/batcher.hpp"

#include <algorithm>

#include "lib/app_handle.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::pty {

void append_json_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  append_json_escaped(out, s);
  out += '"';
}

namespace {

constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Index of the first byte from `i` on that JSON needs escaped, or n. Terminal output is
// mostly long runs of plain text, so whole blocks are checked at once.
std::size_t next_escape(const unsigned char* p, std::size_t n, std::size_t i) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  // Control characters: an unsigned c < 0x20, done as a signed compare with both sides'
  // sign bits flipped (SSE2 has no unsigned byte compare).
  const __m128i bias = _mm_set1_epi8(char(0x80)), limit = _mm_set1_epi8(char(0x20 ^ 0x80));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(v, bias), limit);
    const __m128i hit = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if (const int mask = _mm_movemask_epi8(hit)) return i + std::size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  while (i < n && !needs_escape(p[i])) ++i;
  return i;
}

// What each byte needing an escape is written as: quote and backslash after a backslash, the
// short escapes, every other control character as \u00xx.
struct Escapes {
  struct Entry {
    unsigned char len;
    char text[6];
  };
  Entry of[0x60] = {};
  constexpr Escapes() {
    constexpr char kHex[] = "0123456789abcdef";
    for (unsigned c = 0; c < 0x20; ++c) of[c] = {6, {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}};
    of['\b'] = {2, {'\\', 'b'}};
    of['\t'] = {2, {'\\', 't'}};
    of['\n'] = {2, {'\\', 'n'}};
    of['\f'] = {2, {'\\', 'f'}};
    of['\r'] = {2, {'\\', 'r'}};
    of['"'] = {2, {'\\', '"'}};
    of['\\'] = {2, {'\\', '\\'}};
  }
};
constexpr Escapes kEscapes;

}  // namespace

void append_json_escaped(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t run = 0;  // start of the current run of characters written as they are
  for (std::size_t i = next_escape(p, s.size(), 0); i < s.size(); i = next_escape(p, s.size(), i + 1)) {
    const auto& e = kEscapes.of[p[i]];
    out.append(s.data() + run, i - run).append(e.text, e.len);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string pty_output_payload(std::string_view session_id, std::string_view data) {
  std::string out;
  out.reserve(data.size() + session_id.size() + 32);
  out += "{\"sessionId\":";
  append_json_string(out, session_id);
  out += ",\"data\":";
  append_json_string(out, data);
  out += '}';
  return out;
}

std::string session_closed_payload(std::string_view session_id, std::string_view reason) {
  std::string out = "{\"sessionId\":";
  append_json_string(out, session_id);
  out += ",\"reason\":";
  append_json_string(out, reason);
  out += '}';
  return out;
}

bool TextChannel::send(std::string text) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    if (receiver_gone_) return false;
    queued_bytes_ += text.size();
    last_arrival_ = Clock::now();
    queue_.push_back(std::move(text));
    wake = idle_waiting_ || queued_bytes_ > room_;
  }
  if (wake) cv_.notify_one();
  return true;
}

void TextChannel::close_sender() {
  {
    std::lock_guard lock(mu_);
    sender_gone_ = true;
  }
  cv_.notify_one();
}

void TextChannel::close_receiver() {
  std::lock_guard lock(mu_);
  receiver_gone_ = true;
  queue_.clear();
  queued_bytes_ = 0;
}

TextChannel::Status TextChannel::recv(std::deque<std::string>& out, bool idle, std::size_t room, Clock::duration pause) {
  std::unique_lock lock(mu_);
  if (idle) {
    idle_waiting_ = true;
    cv_.wait(lock, [&] { return !queue_.empty() || sender_gone_; });
    idle_waiting_ = false;
  } else {
    room_ = room;
    // Texts that arrive meanwhile only move the end of the pause; they are taken when it
    // comes, or at once when they overflow the room.
    while (!sender_gone_ && queued_bytes_ <= room_) {
      const auto end_of_pause = last_arrival_ + pause;
      if (Clock::now() >= end_of_pause) break;
      cv_.wait_until(lock, end_of_pause);
    }
    room_ = static_cast<std::size_t>(-1);
  }
  if (queue_.empty()) return sender_gone_ ? Status::Disconnected : Status::Timeout;
  if (out.empty()) {
    out.swap(queue_);
  } else {
    for (auto& t : queue_) out.push_back(std::move(t));
    queue_.clear();
  }
  queued_bytes_ = 0;
  return Status::Piece;
}

namespace {

// The receiver that acknowledges for an application that takes events in as it emits them.
constexpr const char* kHostReceiver = "host";

// One batch, kept as its finished payload: the text is escaped as it arrives, and the
// buffer is reused from batch to batch.
class Batch {
 public:
  explicit Batch(std::string_view session_id) : session_id_(session_id) {
    prefix_ = "{\"sessionId\":";
    append_json_string(prefix_, session_id);
    prefix_ += ",\"data\":\"";
    payload_ = prefix_;
  }
  bool empty() const { return bytes_ == 0; }
  std::size_t bytes() const { return bytes_; }
  void append(std::string_view text) {
    append_json_escaped(payload_, text);
    bytes_ += text.size();
  }
  void emit(AppHandle& app, OutputGate* ack) {
    if (bytes_ == 0) return;
    payload_ += "\"}";
    try {
      app.emit_output(session_id_, payload_);
    } catch (...) {
      // A failed emission loses this batch; the session goes on.
    }
    if (ack) ack->acknowledge(kHostReceiver, units_);
    payload_.assign(prefix_);
    bytes_ = 0;
    units_ = 0;
  }
  void count_units(std::string_view text) { units_ += utf16_units(text); }

 private:
  std::string session_id_;
  std::string prefix_;
  std::string payload_;
  std::size_t bytes_ = 0;
  std::uint64_t units_ = 0;
};

}  // namespace

void output_batcher(std::shared_ptr<TextChannel> channel, AppHandle& app, std::string session_id,
                    std::shared_ptr<OutputGate> gate) {
  using Clock = TextChannel::Clock;
  OutputGate* ack = app.takes_events_in_on_emit() ? gate.get() : nullptr;
  Batch batch(session_id);
  Clock::time_point batch_start{};  // of the batch gathering, set by its first text
  std::deque<std::string> pieces;
  for (;;) {
    // An idle batcher sleeps until text arrives: with nothing gathered, no pause could lead
    // to an event.
    const std::size_t room = kBatchMaxBytes - std::min(kBatchMaxBytes, batch.bytes());
    auto status = channel->recv(pieces, batch.empty(), room);
    if (status == TextChannel::Status::Disconnected) break;
    if (status == TextChannel::Status::Timeout) {
      batch.emit(app, ack);
      continue;
    }
    // Pieces that queued up while the batcher was busy or waiting for a pause count as
    // arriving now.
    auto now = Clock::now();
    for (const auto& piece : pieces) {
      if (batch.empty()) batch_start = now;
      batch.append(piece);
      if (ack) batch.count_units(piece);
      auto age = now - batch_start;
      if (age < Clock::duration::zero()) age = Clock::duration::zero();
      if (age >= kBatchMaxAge || batch.bytes() > kBatchMaxBytes) batch.emit(app, ack);
    }
    pieces.clear();
  }
  batch.emit(app, ack);
  channel->close_receiver();
}

}  // namespace qv::pty
