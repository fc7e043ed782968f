#include "pty/reader.hpp"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/app_handle.hpp"
#include "pty/batcher.hpp"
#include "pty/env.hpp"
#include "pty/redact.hpp"

namespace qv::pty {

namespace {

struct Lead {
  std::size_t len;  // 0: not a lead byte
  unsigned char lo, hi;  // range of the first continuation byte
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `i` form a valid (possibly incomplete) start of a character.
std::size_t valid_prefix(const unsigned char* p, std::size_t n, std::size_t i, const Lead& l) {
  std::size_t k = 1;
  while (k < l.len && i + k < n) {
    unsigned char b = p[i + k];
    bool ok = k == 1 ? (b >= l.lo && b <= l.hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
    ++k;
  }
  return k;
}

void append_lossy(std::string& out, std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      out += static_cast<char>(p[i++]);
      continue;
    }
    Lead l = lead_of(p[i]);
    if (l.len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t k = valid_prefix(p, n, i, l);
    if (k == l.len) {
      out.append(in.data() + i, k);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += k;
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void replace_all(std::string& s, std::string_view what) {
  std::size_t pos = s.find(what);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  while (pos != std::string::npos) {
    out.append(s, from, pos - from);
    from = pos + what.size();
    pos = s.find(what, from);
  }
  out.append(s, from, std::string::npos);
  s = std::move(out);
}

// Length of the run of ASCII bytes at the start of p[0, n), 16 bytes at a time.
std::size_t ascii_run(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (high != 0) return i + std::size_t(__builtin_ctz(unsigned(high)));
  }
#endif
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the run of whole two- and three-byte characters at the start of p[0, n) whose
// every continuation byte may take any value (accented letters, dashes, most scripts, CJK):
// the characters agents print besides ASCII, taken without the general checks. What ends the
// run (ASCII, another lead, a fault, a cut-off character) is left to those.
std::size_t common_run(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (i + 2 <= n && c >= 0xC2 && c <= 0xDF && is_continuation(p[i + 1])) {
      i += 2;
    } else if (i + 3 <= n && c >= 0xE1 && c <= 0xEF && c != 0xED && is_continuation(p[i + 1]) &&
               is_continuation(p[i + 2])) {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

}  // namespace

std::string_view decode_utf8_view(std::string_view bytes, std::string& carry, std::string& storage) {
  std::string_view in = bytes;
  if (!carry.empty()) {
    storage = std::move(carry);
    storage.append(bytes);
    in = storage;
  }
  carry.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_run(p + i, n - i);
    i += common_run(p + i, n - i);
    if (i == n) break;
    if (p[i] < 0x80) continue;
    Lead l = lead_of(p[i]);
    std::size_t k = l.len ? valid_prefix(p, n, i, l) : 0;
    if (l.len && k == l.len) {
      i += k;
      continue;
    }
    if (l.len && i + k == n) {
      // The first fault is a character cut off by the end of the read: carry it.
      carry.assign(in.substr(i));
      return in.substr(0, i);
    }
    std::string out;
    out.reserve(n + 8);
    append_lossy(out, in);
    storage = std::move(out);
    return storage;
  }
  return in;
}

std::string decode_utf8_carry(std::string_view bytes, std::string& carry) {
  std::string storage;
  return std::string(decode_utf8_view(bytes, carry, storage));
}

bool looks_like_prompt(std::string_view text) {
  std::size_t start = text.size() > 256 ? text.size() - 256 : 0;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  std::string_view tail = text.substr(start);
  while (!tail.empty()) {
    // The last character, decoded backwards (the text is valid UTF-8).
    std::size_t b = tail.size() - 1;
    while (b > 0 && (static_cast<unsigned char>(tail[b]) & 0xC0) == 0x80) --b;
    const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + b);
    std::size_t len = tail.size() - b;
    char32_t c = p[0];
    if (len == 2) c = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    else if (len == 3) c = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    else if (len == 4) c = ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    if (!is_white_space(c)) return c == '#' || c == '$' || c == '%' || c == '>';
    tail.remove_suffix(len);
  }
  return false;
}

bool ReadingAgainMark::feed(std::string_view text) {
  static constexpr std::string_view kOn = "\x1b[?2004h";
  const auto on = text.rfind(kOn);
  const auto off = text.rfind("\x1b[?2004l");
  if (on == std::string_view::npos && off == std::string_view::npos) {
    const bool after_on = on_at_end_ && !text.empty();
    on_at_end_ = on_at_end_ && text.empty();
    return after_on;
  }
  if (off != std::string_view::npos && (on == std::string_view::npos || off > on)) {
    on_at_end_ = false;
    return false;
  }
  on_at_end_ = on + kOn.size() == text.size();
  return !on_at_end_;
}

std::string answer_terminal_queries(std::string text, PtyLock& pty) {
  static constexpr std::string_view kPrimary[] = {"\x1b[c", "\x1b[0c"};
  static constexpr std::string_view kSecondary[] = {"\x1b[>c", "\x1b[>0c"};
  bool primary = false, secondary = false;
  for (auto q : kPrimary) primary = primary || text.find(q) != std::string::npos;
  for (auto q : kSecondary) secondary = secondary || text.find(q) != std::string::npos;
  if (!primary && !secondary) return text;
  {
    std::lock_guard lock(pty.mu);
    if (auto& w = pty.handles.writer) {
      if (primary) (void)w->write("\x1b[?1;0c");
      if (secondary) (void)w->write("\x1b[>0;0;0c");
      w->flush();
    }
  }
  // Stripped so that the terminal view does not answer a second time.
  for (auto q : {"\x1b[>0c", "\x1b[>c", "\x1b[0c", "\x1b[c"}) replace_all(text, q);
  return text;
}

void reader_loop(AppHandle& app, std::string session_id, std::unique_ptr<PtyReader> stream,
                 std::shared_ptr<std::atomic<bool>> closed, std::shared_ptr<PromptFlag> prompt_ready,
                 std::shared_ptr<PtyLock> pty, std::shared_ptr<OutputGate> gate) {
  auto channel = std::make_shared<TextChannel>();
  pthread_t batcher{};
  std::string err = start_thread([channel, &app, session_id, gate] { output_batcher(channel, app, session_id, gate); },
                                 nullptr, &batcher);
  if (!err.empty()) return;

  std::vector<char> buf(kReadSize);
  std::string carry, storage;
  bool prompt_seen = false;
  ReadingAgainMark reading_again;
  std::uint32_t reads = 0;
  RedactionState masking;
  // A partial secret at the end of a piece is held back, however short, while the program
  // is still writing.
  auto ask_more = [&stream] { return stream->more_waiting(); };
  const MoreOutput more(ask_more);

  for (;;) {
    // While the windows are behind, the terminal is left unread: its program blocks on write.
    gate->wait_until_open(*closed);
    if (closed->load()) break;
    std::ptrdiff_t n = stream->read(buf.data(), buf.size());
    if (n <= 0) break;
    if (closed->load()) break;
    // The text is a view of the read buffer unless it had to be joined or repaired; the
    // masking makes the one copy that travels on.
    std::string_view text = decode_utf8_view(std::string_view(buf.data(), static_cast<std::size_t>(n)), carry, storage);
    const bool watched = prompt_ready->watched.load(std::memory_order_relaxed);
    if ((!prompt_seen || watched) && looks_like_prompt(text)) {
      prompt_ready->set_ready();
      prompt_seen = true;
    } else if (watched && reading_again.feed(text)) {
      prompt_ready->set_reading();
    }
    if (reads < kQueryReads) {
      ++reads;
      storage = answer_terminal_queries(std::string(text), *pty);
      text = storage;
    }
    std::string masked = redact_chunk(masking, text, more);
    if (!masked.empty()) {
      gate->sent(utf16_units(masked));
      channel->send(std::move(masked));
    }
  }

  std::string held = redact_finish(masking);
  if (!held.empty() && valid_utf8(held)) {
    gate->sent(utf16_units(held));
    channel->send(std::move(held));
  }
  channel->close_sender();
  pthread_join(batcher, nullptr);

  const char* reason = closed->load() ? "shutdown" : "reader-died";
  try {
    app.emit("pty-session-closed", session_closed_payload(session_id, reason));
  } catch (...) {
  }
}

}  // namespace qv::pty
