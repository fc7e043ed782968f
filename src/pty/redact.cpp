// Secret masking.
//
// The rule is simple to state per secret: secrets are sought one after the other in list
// order over the same buffer (so bytes masked for an earlier secret are already "*" when
// a later one is sought), each scanned left to right with non-overlapping occurrences.
// Scanning once per secret costs O(bytes x secrets), which at a few hundred secrets is
// slower than a terminal produces output. So the buffer is scanned once for all secrets:
// every position gets the 4-byte key of the first four bytes a match attempt starting
// there would compare, and the key is looked up in a filter built from the secrets' first
// four bytes. Only positions whose key belongs to some secret can start a full match or a
// partial match long enough to hold output back; only those are tried, with the exact
// per-secret rules and in list order, so the result is the same as the per-secret scan.
#include "pty/redact.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include <sodium.h>

namespace qv {

#ifdef QUORVALE_TEST_BUILD
void (*test::on_list_wiped)(const std::vector<std::string>&) = nullptr;
#endif

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr char kMask = '*';

constexpr bool is_line_break(unsigned char c) { return c == '\n' || c == '\r'; }
constexpr bool is_csi_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Filter over 4-byte keys: one bit per hash bucket.
constexpr unsigned kFilterBits = 18;
inline std::uint32_t bucket(std::uint32_t key) { return (key * 2654435761u) >> (32 - kFilterBits); }

std::uint32_t key_of(const std::string& s) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// A list as the masking uses it: the values plus the filter derived from them. Everything
// that holds secret bytes is wiped when the list is dropped.
struct CompiledList {
  std::vector<std::string> values;
  std::size_t longest = 0;
  // Sorted (key, index) pairs of the secrets that can ever reach kMinHeldMatch compared
  // bytes: not starting with ESC (an attempt skips it and can never compare it) and no
  // ESC, CR or LF among bytes 1..3 (those are skipped in the output, never compared).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
  std::vector<std::uint64_t> filter;
  // star_from[i]: some secret at index >= i contains "*", so masking can create matches.
  std::vector<std::uint8_t> star_from;

  ~CompiledList() {
    for (auto& v : values) sodium_memzero(v.data(), v.size());
#ifdef QUORVALE_TEST_BUILD
    if (test::on_list_wiped) test::on_list_wiped(values);
#endif
    if (!keys.empty()) sodium_memzero(keys.data(), keys.size() * sizeof(keys[0]));
    if (!filter.empty()) sodium_memzero(filter.data(), filter.size() * sizeof(filter[0]));
  }

  bool empty() const { return values.empty(); }
};

std::shared_ptr<const CompiledList> compile(std::vector<std::string>& given) {
  auto list = std::make_shared<CompiledList>();
  std::size_t kept = 0;
  for (const auto& v : given) kept += v.size() >= kMinSecretBytes;
  // Reserved up front: a reallocation would leave copies of short strings behind.
  list->values.reserve(kept);
  for (auto& v : given) {
    bool ascii = std::all_of(v.begin(), v.end(), [](char c) { return std::uint8_t(c) < 0x80; });
    if (v.size() >= kMinSecretBytes && ascii) list->values.push_back(v);
    sodium_memzero(v.data(), v.size());
  }
  const auto& values = list->values;
  list->filter.assign((std::size_t(1) << kFilterBits) / 64, 0);
  list->star_from.assign(values.size() + 1, 0);
  for (std::size_t i = values.size(); i-- > 0;) {
    list->star_from[i] = list->star_from[i + 1] | (values[i].find(kMask) != std::string::npos);
  }
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    const std::string& s = values[i];
    list->longest = std::max(list->longest, s.size());
    bool reachable = std::uint8_t(s[0]) != kEsc;
    for (std::size_t k = 1; k < kMinHeldMatch; ++k) {
      auto c = std::uint8_t(s[k]);
      reachable = reachable && c != kEsc && !is_line_break(c);
    }
    if (!reachable) continue;
    std::uint32_t key = key_of(s);
    list->keys.emplace_back(key, i);
    std::uint32_t b = bucket(key);
    list->filter[b / 64] |= std::uint64_t(1) << (b % 64);
  }
  std::sort(list->keys.begin(), list->keys.end());
  return list;
}

std::mutex g_list_mu;
std::shared_ptr<const CompiledList> g_list;  // null until the first set: an empty list

std::shared_ptr<const CompiledList> current_list() {
  std::lock_guard lock(g_list_mu);
  return g_list;
}

// End (exclusive) of the escape sequence that starts with the ESC at j.
std::size_t escape_end(const unsigned char* b, std::size_t n, std::size_t j) {
  if (j + 1 >= n) return n;
  unsigned char kind = b[j + 1];
  if (kind == '[') {
    for (std::size_t q = j + 2; q < n; ++q) {
      if (is_csi_final(b[q])) return q + 1;
    }
    return n;
  }
  if (kind == ']') {
    for (std::size_t q = j + 2; q < n; ++q) {
      if (b[q] == kBel) return q + 1;
      if (b[q] == kEsc && q + 1 < n && b[q + 1] == '\\') return q + 2;
    }
    return n;
  }
  return j + 2;
}

struct Attempt {
  std::size_t matched;  // bytes of the secret matched
  std::size_t end;      // position just after the last byte looked at
};

// One match attempt of secret s starting at i (b[i] == s[0]); records the positions of
// the compared bytes.
Attempt attempt(const unsigned char* b, std::size_t n, std::size_t i, const std::string& s,
                std::vector<std::size_t>& positions) {
  positions.clear();
  std::size_t j = i, k = 0;
  while (k < s.size() && j < n) {
    if (b[j] == kEsc) {
      j = escape_end(b, n, j);
    } else if (k > 0 && is_line_break(b[j])) {
      ++j;
    } else if (b[j] != std::uint8_t(s[k])) {
      return {k, j};
    } else {
      positions.push_back(j);
      ++j;
      ++k;
    }
  }
  return {k, j};
}

struct Hit {
  std::uint32_t secret;
  std::size_t pos;
  bool operator<(const Hit& o) const { return secret != o.secret ? secret < o.secret : pos < o.pos; }
};

// Scratch reused by each reader thread from piece to piece.
struct Scratch {
  std::vector<std::uint32_t> ahead;      // see find_hits_in
  std::vector<std::size_t> escape_ends;  // end of the escape sequence of each ESC, in order
  std::vector<Hit> hits;
  std::vector<std::size_t> positions;
};

// Ends of the escape sequences of every ESC in the buffer, in order. The first CSI final
// byte and OSC terminator found are remembered for the next ESC, so nested or
// overlapping sequences are not scanned again: the whole costs one pass.
void find_escape_ends(const unsigned char* b, std::size_t n, std::vector<std::size_t>& ends) {
  ends.clear();
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // No CSI final byte in [final_from, final_at); final_at is one, or n.
  std::size_t final_from = kNone, final_at = 0;
  // No OSC terminator starts in [term_from, term_at); term_end is where the one at term_at ends.
  std::size_t term_from = kNone, term_at = 0, term_end = 0;
  for (std::size_t p = 0; p < n; ++p) {
    const void* hit = std::memchr(b + p, kEsc, n - p);
    if (!hit) break;
    p = std::size_t(static_cast<const unsigned char*>(hit) - b);
    const std::size_t from = p + 2;
    std::size_t end = from;
    if (p + 1 >= n) {
      end = n;
    } else if (b[p + 1] == '[') {
      if (from < final_from || from > final_at) {
        final_from = from;
        for (final_at = from; final_at < n && !is_csi_final(b[final_at]);) ++final_at;
      }
      end = final_at < n ? final_at + 1 : n;
    } else if (b[p + 1] == ']') {
      if (from < term_from || from > term_at) {
        term_from = from;
        term_end = n;
        for (term_at = from; term_at < n; ++term_at) {
          if (b[term_at] == kBel) {
            term_end = term_at + 1;
            break;
          }
          if (b[term_at] == kEsc && term_at + 1 < n && b[term_at + 1] == '\\') {
            term_end = term_at + 2;
            break;
          }
        }
      }
      end = term_end;
    }
    ends.push_back(end);
  }
}

inline std::uint32_t load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// Appends to `hits` every (secret, position) with secret index >= from_secret where the
// four bytes a match attempt at that position would compare first equal the secret's
// first four bytes. Any attempt that masks or holds back output starts at such a place.
//
// Works backwards, tracking "the bytes an attempt already past its first byte compares
// from p on, skipping escape sequences and line breaks": up to three bytes (low 24 bits)
// and their count (top 8 bits). Where no ESC, CR or LF lies within the next three bytes,
// that is simply the next three bytes, read directly; only near those bytes does it
// follow from the value of the next position. With escape sequences in the buffer it is
// kept for every position, since an ESC continues where its sequence ends.
template <bool kEscapes>
void find_hits_in(const CompiledList& list, const unsigned char* b, std::size_t n, std::uint32_t from_secret,
                  Scratch& scratch) {
  std::uint32_t* ahead = nullptr;
  std::size_t esc_index = scratch.escape_ends.size();
  if constexpr (kEscapes) {
    if (scratch.ahead.size() < n + 1) scratch.ahead.resize(n + 1);
    ahead = scratch.ahead.data();
    ahead[n] = 0;
  }
  const std::uint64_t* filter = list.filter.data();
  constexpr std::uint32_t kThree = 3u << 24;
  std::uint32_t cur = 0;     // the value at p + 1 when the loop body starts
  std::size_t special = n;   // the nearest ESC, CR or LF after p (or the end)
  for (std::size_t p = n; p-- > 0;) {
    const unsigned char c = b[p];
    std::uint32_t key;
    if (p + 3 < special && c >= 0x20) {
      // b[p..p+3] hold no ESC, CR or LF.
      key = load32(b + p);
      cur = kThree | (key & 0xFFFFFF);
      if constexpr (kEscapes) ahead[p] = cur;
    } else {
      const std::uint32_t next = cur;
      if (c == kEsc) {
        if constexpr (kEscapes) {
          cur = ahead[scratch.escape_ends[--esc_index]];
          ahead[p] = cur;
        }
        special = p;
        continue;  // no listed secret can start here
      }
      if (is_line_break(c)) special = p;
      else cur = std::min<std::uint32_t>((next >> 24) + 1, 3) << 24 | (next & 0xFFFF) << 8 | c;
      if constexpr (kEscapes) ahead[p] = cur;
      if ((next >> 24) < 3) continue;
      key = c | (next & 0xFFFFFF) << 8;
    }
    const std::uint32_t bk = bucket(key);
    if (!(filter[bk / 64] >> (bk % 64) & 1)) [[likely]] continue;
    auto it = std::lower_bound(list.keys.begin(), list.keys.end(), std::make_pair(key, std::uint32_t(0)));
    for (; it != list.keys.end() && it->first == key; ++it) {
      if (it->second >= from_secret) scratch.hits.push_back({it->second, p});
    }
  }
}

// Returns whether the buffer holds an ESC.
bool find_hits(const CompiledList& list, const unsigned char* b, std::size_t n, std::uint32_t from_secret,
               Scratch& scratch) {
  find_escape_ends(b, n, scratch.escape_ends);
  if (scratch.escape_ends.empty()) {
    find_hits_in<false>(list, b, n, from_secret, scratch);
    return false;
  }
  find_hits_in<true>(list, b, n, from_secret, scratch);
  return true;
}

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

}  // namespace

void set_redaction_list(std::vector<std::string> values) {
  auto list = compile(values);
  std::shared_ptr<const CompiledList> old;
  {
    std::lock_guard lock(g_list_mu);
    old = std::exchange(g_list, std::move(list));
  }
  // `old` is released here, outside the lock; its values are wiped when the last reader
  // holding it finishes its piece.
}

SecretList redaction_list() {
  auto list = current_list();
  if (!list) return std::make_shared<const std::vector<std::string>>();
  return SecretList(list, &list->values);
}

std::string redact_chunk(RedactionState& state, std::string_view text) {
  const auto list = current_list();
  const bool no_secrets = !list || list->empty();
  if (no_secrets && state.pending.empty()) {
    state.history.clear();
    return std::string(text);
  }

  std::string buf;
  buf.reserve(state.history.size() + state.pending.size() + text.size());
  buf.append(state.history).append(state.pending).append(text);
  const std::size_t h = state.history.size();
  state.history.clear();
  state.pending.clear();
  const std::size_t longest = no_secrets ? 0 : list->longest;
  auto* b = reinterpret_cast<unsigned char*>(buf.data());
  const std::size_t n = buf.size();

  std::size_t hold = std::numeric_limits<std::size_t>::max();
  if (!no_secrets) {
    Scratch& s = scratch();
    s.hits.clear();
    const bool has_esc = find_hits(*list, b, n, 0, s);
    std::sort(s.hits.begin(), s.hits.end());
    std::size_t next = 0;
    while (next < s.hits.size()) {
      const std::uint32_t idx = s.hits[next].secret;
      const std::string& secret = list->values[idx];
      std::size_t cursor = 0;
      bool masked = false;
      for (; next < s.hits.size() && s.hits[next].secret == idx; ++next) {
        const std::size_t i = s.hits[next].pos;
        if (i < cursor || b[i] != std::uint8_t(secret[0])) continue;
        Attempt a = attempt(b, n, i, secret, s.positions);
        if (a.matched == secret.size()) {
          for (std::size_t p : s.positions) {
            if (p >= h) {
              b[p] = kMask;
              masked = true;
            }
          }
          cursor = a.end;
        } else {
          if (a.end >= n && a.matched >= kMinHeldMatch) hold = std::min(hold, i);
          cursor = i + 1;
        }
      }
      // A masked byte is compared as "*" from now on, which only removes candidates of
      // later secrets, unless one of them holds "*" or the masked byte decided where an
      // escape sequence ends. Then the later secrets are looked up again.
      const bool later = idx + 1 < list->values.size();
      if (masked && later && (has_esc || list->star_from[idx + 1])) {
        s.hits.clear();
        find_hits(*list, b, n, idx + 1, s);
        std::sort(s.hits.begin(), s.hits.end());
        next = 0;
      }
    }
  }

  std::size_t cut = n;
  if (hold != std::numeric_limits<std::size_t>::max()) {
    const std::size_t start = std::max(h, hold);
    if (n - start <= kMaxHeldBytes) {
      state.pending.assign(buf, start, n - start);
      cut = start;
    }
  }

  // History: the last longest-1 bytes passed on (old history and what goes out now),
  // only from after the last non-ASCII byte, so that it never splits a character.
  const std::size_t keep = longest > 0 ? longest - 1 : 0;
  std::size_t from = cut - std::min(keep, cut);
  for (std::size_t p = cut; p > from; --p) {
    if (b[p - 1] >= 0x80) {
      from = p;
      break;
    }
  }
  state.history.assign(buf, from, cut - from);

  buf.resize(cut);
  buf.erase(0, h);
  return buf;
}

std::string redact_finish(RedactionState& state) {
  std::string out = std::move(state.pending);
  state.pending.clear();
  state.history.clear();
  return out;
}

}  // namespace qv
