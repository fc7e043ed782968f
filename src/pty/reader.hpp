#pragma once
// The reader thread of a session: reads the terminal's output, notices the first prompt,
// answers terminal identity queries, masks secrets and hands the text to the batcher.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pty.hpp"
#include "pty/flow.hpp"
#include "pty/session.hpp"
#include "pty/threads.hpp"

namespace qv {
class AppHandle;
}

namespace qv::pty {

inline constexpr std::size_t kReadSize = 32768;
inline constexpr std::uint32_t kQueryReads = 200;  // reads during which queries are answered

// Turns one read's bytes, after the bytes carried from the read before, into text. An
// incomplete character at the end is carried to the next read; any invalid sequence makes
// the whole read decode lossily (U+FFFD for each maximal invalid subpart), carrying nothing.
std::string decode_utf8_carry(std::string_view bytes, std::string& carry);
// The same without copying valid text: answers a view of `bytes`, or of `storage` when the
// text had to be joined with the carry or repaired. Valid until the next call.
std::string_view decode_utf8_view(std::string_view bytes, std::string& carry, std::string& storage);

// True when the last non-blank character of the text's last 256 bytes is #, $, % or >.
bool looks_like_prompt(std::string_view text);

// Tells, read by read, when a line editor that uses bracketed paste reads again after an
// interrupt: its last switch turned it on (ESC [ ? 2004 h) and more output (its redraw)
// came after it. A switch on at the very end of a read proves nothing yet: on its way to a
// new prompt the editor turns it on and off again, and the read may end in between.
class ReadingAgainMark {
 public:
  bool feed(std::string_view text);

 private:
  bool on_at_end_ = false;
};

// Answers the primary and secondary device-attribute queries in `text` through the
// session's writer (primary first, each once) and returns the text without them.
std::string answer_terminal_queries(std::string text, PtyLock& pty);

// The reader thread's body. Returns after "pty-session-closed" has been emitted. Before each
// read it waits while `gate` holds it back.
void reader_loop(AppHandle& app, std::string session_id, std::unique_ptr<PtyReader> stream,
                 std::shared_ptr<std::atomic<bool>> closed, std::shared_ptr<PromptFlag> prompt_ready,
                 std::shared_ptr<PtyLock> pty, std::shared_ptr<OutputGate> gate);

}  // namespace qv::pty
