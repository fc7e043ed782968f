// Secret masking.
//
// The rule is simple to state per secret: every secret is sought in the output as the
// program wrote it, every occurrence is found (also where occurrences overlap), and every
// byte any occurrence covers is masked. Masking never changes what another secret matches, so
// secrets that overlap or contain one another are all hidden whole.
//
// Scanning once per secret costs O(bytes x secrets), which at a few hundred secrets is
// slower than a terminal produces output. So the buffer is scanned once for all secrets:
// every position gets the 4-byte key of the first four bytes a match attempt starting
// there would compare, and the key is looked up in a filter built from the secrets' first
// four bytes. Only positions whose key belongs to some secret can start a full match or a
// partial match long enough to hold output back; only those are tried, with the exact
// per-secret rules, so the result is the same as the per-secret scan.
//
// Working out the key of every position costs more than needed, so positions are first
// narrowed down. With few distinct first-two-byte pairs (the usual vault of a handful of
// keys) each pair is compared directly, 16 or 32 positions at a time: the byte must be a
// secret's first byte and the byte after it that secret's second byte or ESC, CR or LF
// (bytes an attempt skips). With more, the four bytes at each position are hashed into the
// small filter, 64 positions at a time; only near ESC, CR and LF, where the key lies beyond
// skipped bytes, is the first pair looked up in a bitmap of all pairs instead. Keys are
// worked out only where that lets a position through.
//
// The buffer is the history (bytes already passed on, only read) followed by the output
// (held-back bytes and the new piece), all as written. The output is the one copy made of
// the piece: it is scanned where it lies, then masked and cut to what goes out. Only
// attempts from the history see a joined copy, of the history and the start of the output.
#include "pty/redact.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <utility>

#include <sodium.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

#ifdef QUORVALE_TEST_BUILD
void (*test::on_list_wiped)(const std::vector<std::string>&) = nullptr;
bool test::masking_without_avx2 = false;
#endif

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr char kMask = '*';

constexpr bool is_line_break(unsigned char c) { return c == '\n' || c == '\r'; }
constexpr bool is_csi_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Filters over 4-byte keys: one bit per hash bucket. The small one (8 KiB) stays in the
// first-level cache while the output streams through; the large one sorts out most of what passes it.
constexpr unsigned kFilterBits = 18;
constexpr unsigned kSmallFilterBits = 16;
inline std::uint32_t hash_of(std::uint32_t key) { return key * 2654435761u; }
inline std::uint32_t bucket(std::uint32_t key) { return hash_of(key) >> (32 - kFilterBits); }
inline bool in_filter(const std::uint64_t* filter, std::uint32_t b) { return filter[b / 64] >> (b % 64) & 1; }

// The probe table of lists with many pairs (see probe64): the small filter's bits, then one
// bit per pair of a first and a next byte taken to 7 bits (secrets are ASCII; other bytes
// alias, which only lets more positions through).
constexpr std::uint32_t kPairProbeBase = 1u << kSmallFilterBits;
constexpr std::uint32_t kProbeBits = kPairProbeBase + (1u << 14);
constexpr std::uint32_t pair_probe_index(unsigned first, unsigned next) {
  return kPairProbeBase | (first & 0x7F) | (next & 0x7F) << 7;
}

// At most this many distinct first-two-byte pairs are compared directly (see the top); the
// direct comparison costs a step per pair, the hashed filter about as much as 20 to 24 of them.
constexpr std::size_t kMaxPairs = 20;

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
  // The distinct (first, second) byte pairs of the keys, when there are at most kMaxPairs.
  std::vector<std::pair<unsigned char, unsigned char>> pairs;
  bool by_pairs = false;
  // Otherwise the probe table: the keys in a small filter, and one bit per (first, next) byte
  // pair, set for the keys' pairs and for each first byte followed by ESC, CR or LF.
  std::vector<std::uint32_t> probe;
  // One bit per byte value that starts a key.
  std::vector<std::uint64_t> firsts;
  // The secrets by first byte, in list order: those starting with byte c are
  // by_first[first_start[c], first_start[c + 1]). Secrets starting with ESC are left out
  // (an attempt skips it, so they never match a byte).
  std::vector<std::uint32_t> by_first;
  std::vector<std::uint32_t> first_start;

  ~CompiledList() {
    for (auto& v : values) sodium_memzero(v.data(), v.size());
#ifdef QUORVALE_TEST_BUILD
    if (test::on_list_wiped) test::on_list_wiped(values);
#endif
    if (!keys.empty()) sodium_memzero(keys.data(), keys.size() * sizeof(keys[0]));
    if (!filter.empty()) sodium_memzero(filter.data(), filter.size() * sizeof(filter[0]));
    if (!pairs.empty()) sodium_memzero(pairs.data(), pairs.size() * sizeof(pairs[0]));
    if (!firsts.empty()) sodium_memzero(firsts.data(), firsts.size() * sizeof(firsts[0]));
    if (!probe.empty()) sodium_memzero(probe.data(), probe.size() * sizeof(probe[0]));
    if (!by_first.empty()) sodium_memzero(by_first.data(), by_first.size() * sizeof(by_first[0]));
    if (!first_start.empty()) sodium_memzero(first_start.data(), first_start.size() * sizeof(first_start[0]));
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
  list->first_start.assign(257, 0);
  for (const auto& v : values) list->first_start[std::uint8_t(v[0]) + 1] += std::uint8_t(v[0]) != kEsc;
  for (std::size_t c = 1; c <= 256; ++c) list->first_start[c] += list->first_start[c - 1];
  list->by_first.resize(list->first_start[256]);
  {
    std::vector<std::uint32_t> next(list->first_start.begin(), list->first_start.end() - 1);
    for (std::uint32_t i = 0; i < values.size(); ++i) {
      if (std::uint8_t(values[i][0]) != kEsc) list->by_first[next[std::uint8_t(values[i][0])]++] = i;
    }
    sodium_memzero(next.data(), next.size() * sizeof(next[0]));
  }
  list->firsts.assign(4, 0);
  for (const auto& [key, index] : list->keys) list->firsts[(key & 0xFF) / 64] |= std::uint64_t(1) << ((key & 0xFF) % 64);
  // Reserved up front, like the values, so that no copy of secret bytes is left behind.
  list->pairs.reserve(std::min(list->keys.size(), kMaxPairs + 1));
  for (const auto& [key, index] : list->keys) {
    const std::pair<unsigned char, unsigned char> pair(key & 0xFF, key >> 8 & 0xFF);
    if (std::find(list->pairs.begin(), list->pairs.end(), pair) != list->pairs.end()) continue;
    if (list->pairs.size() == kMaxPairs) {
      list->by_pairs = false;
      break;
    }
    list->pairs.push_back(pair);
    list->by_pairs = true;
  }
  if (!list->by_pairs && !list->keys.empty()) {
    list->probe.assign(kProbeBits / 32, 0);
    const auto set = [&](std::uint32_t i) { list->probe[i / 32] |= std::uint32_t(1) << (i % 32); };
    for (const auto& [key, index] : list->keys) {
      set(hash_of(key) >> (32 - kSmallFilterBits));
      set(pair_probe_index(key & 0xFF, key >> 8 & 0xFF));
      for (unsigned skipped : {unsigned(kEsc), unsigned('\r'), unsigned('\n')}) set(pair_probe_index(key & 0xFF, skipped));
    }
  }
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
// Positions a scan let through: bit i of mask stands for position at + i. Eight bytes, so
// that the scans' stores stay small; pieces too long for 32-bit positions (kMaxBlockScan)
// are scanned without blocks.
struct CandidateBlock {
  std::uint32_t at;
  std::uint32_t mask;
};
constexpr std::size_t kMaxBlockScan = std::numeric_limits<std::uint32_t>::max();

struct Scratch {
  std::vector<Hit> hits;
  std::vector<CandidateBlock> blocks;
  std::vector<std::size_t> positions;
  std::vector<std::size_t> masked;  // output positions to mask, from find_masks
  std::string seam;                 // the history joined to the start of the output
  std::vector<std::uint8_t> compared;  // in add_short_hits
};

// Ends of escape sequences, worked out on demand. The first CSI final byte and OSC
// terminator found are remembered for the next ESC, so nested or overlapping sequences are
// not scanned again: asked in increasing order, the whole costs one pass.
class EscapeEnds {
 public:
  EscapeEnds(const unsigned char* b, std::size_t n) : b_(b), n_(n) {}

  // End (exclusive) of the escape sequence that starts with the ESC at p.
  std::size_t end_of(std::size_t p) {
    const unsigned char* b = b_;
    const std::size_t n = n_;
    const std::size_t from = p + 2;
    if (p + 1 >= n) return n;
    if (b[p + 1] == '[') {
      if (from < final_from_ || from > final_at_) {
        final_from_ = from;
        for (final_at_ = from; final_at_ < n && !is_csi_final(b[final_at_]);) ++final_at_;
      }
      return final_at_ < n ? final_at_ + 1 : n;
    }
    if (b[p + 1] == ']') {
      if (from < term_from_ || from > term_at_) {
        term_from_ = from;
        term_end_ = n;
        for (term_at_ = from; term_at_ < n; ++term_at_) {
          if (b[term_at_] == kBel) {
            term_end_ = term_at_ + 1;
            break;
          }
          if (b[term_at_] == kEsc && term_at_ + 1 < n && b[term_at_ + 1] == '\\') {
            term_end_ = term_at_ + 2;
            break;
          }
        }
      }
      return term_end_;
    }
    return from;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  const unsigned char* b_;
  std::size_t n_;
  // No CSI final byte in [final_from_, final_at_); final_at_ is one, or n.
  std::size_t final_from_ = kNone, final_at_ = 0;
  // No OSC terminator starts in [term_from_, term_at_); term_end_ is where the one at term_at_ ends.
  std::size_t term_from_ = kNone, term_at_ = 0, term_end_ = 0;
};

inline std::uint32_t load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

constexpr bool is_skipped_after_first(unsigned char c) { return c == kEsc || is_line_break(c); }

// The key a match attempt at p compares first (b[p] and the next three bytes it compares,
// skipping escape sequences and line breaks), or false when fewer bytes follow.
bool key_at(const unsigned char* b, std::size_t n, std::size_t p, EscapeEnds& escapes, std::uint32_t& key) {
  if (p + 4 <= n && !is_skipped_after_first(b[p + 1]) && !is_skipped_after_first(b[p + 2]) &&
      !is_skipped_after_first(b[p + 3])) {
    key = load32(b + p);
    return true;
  }
  std::uint32_t v = b[p];
  unsigned k = 1;
  for (std::size_t j = p + 1; k < 4 && j < n;) {
    if (b[j] == kEsc) {
      j = escapes.end_of(j);
    } else if (is_line_break(b[j])) {
      ++j;
    } else {
      v |= std::uint32_t(b[j++]) << (8 * k++);
    }
  }
  key = v;
  return k == 4;
}

void add_hits_at(const CompiledList& list, std::size_t p, std::uint32_t key, Scratch& scratch) {
  auto it = std::lower_bound(list.keys.begin(), list.keys.end(), std::make_pair(key, std::uint32_t(0)));
  for (; it != list.keys.end() && it->first == key; ++it) {
    scratch.hits.push_back({it->second, p});
  }
}

// True when the secret pair (first, second) may start an attempt at p: b[p] is the first
// byte, and b[p + 1] the second or a byte the attempt skips.
inline bool pair_at(const unsigned char* b, std::size_t p, unsigned char first, unsigned char second) {
  return b[p] == first && (b[p + 1] == second || is_skipped_after_first(b[p + 1]));
}

#if defined(__x86_64__)
// A set of bytes below 0x80 with distinct low four bits, as a table for a byte shuffle:
// entry i is the member whose low bits are i, or a byte whose low bits are not i. A byte
// is in the set when it equals its entry (bytes from 0x80 up look up 0 and never do).
struct NibbleSet {
  alignas(16) unsigned char entry[16];
  constexpr explicit NibbleSet(std::initializer_list<unsigned char> members) : entry{} {
    for (unsigned i = 0; i < 16; ++i) entry[i] = static_cast<unsigned char>(i ^ 1);
    for (unsigned char c : members) entry[c & 0x0F] = c;
  }
};
constexpr NibbleSet kLineBreaks{'\r', '\n'};
constexpr NibbleSet kSkippedAfterFirst{'\r', '\n', kEsc};

__attribute__((target("avx2"))) inline __m256i table_avx2(const NibbleSet& set) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(set.entry)));
}
__attribute__((target("avx2"), always_inline)) inline __m256i in_set_avx2(__m256i v, __m256i table) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
}

// Bytes of v that are at most the matching byte of limit, unsigned.
__attribute__((target("avx2"), always_inline)) inline __m256i at_most_avx2(__m256i v, __m256i limit) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(v, limit), v);
}

// The comparison of the SSE2 loop below, 32 positions at a time, used where the processor
// has AVX2, and sharper: where the byte after the first is a line break, the attempt's
// second byte is looked for up to two bytes further (a CR LF at the end of a line no longer
// lets every secret's first byte before it through). Positions are only collected here,
// without a branch per block, into blocks[0, count), and considered afterwards. Returns the
// first position it did not look at.
__attribute__((target("avx2"))) std::size_t scan_pairs_avx2(const CompiledList& list, const unsigned char* b,
                                                             std::size_t n, std::vector<CandidateBlock>& blocks,
                                                             std::size_t& count) {
  __m256i firsts[kMaxPairs], seconds[kMaxPairs];
  const std::size_t np = list.pairs.size();
  for (std::size_t i = 0; i < np; ++i) {
    firsts[i] = _mm256_set1_epi8(char(list.pairs[i].first));
    seconds[i] = _mm256_set1_epi8(char(list.pairs[i].second));
  }
  const __m256i line_breaks = table_avx2(kLineBreaks), skips = table_avx2(kSkippedAfterFirst);
  if (blocks.size() < n / 32 + 1) blocks.resize(n / 32 + 1);
  // Kept in registers: through the references every store would reload them.
  CandidateBlock* const found = blocks.data();
  std::size_t c = 0;
  std::size_t p = 0;
  for (; p + 35 <= n; p += 32) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + p + 1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + p + 2));
    const __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + p + 3));
    // The first of the next three bytes that is not a line break (or the third one).
    const __m256i next =
        _mm256_blendv_epi8(v1, _mm256_blendv_epi8(v2, v3, in_set_avx2(v2, line_breaks)), in_set_avx2(v1, line_breaks));
    const __m256i skipped = in_set_avx2(next, skips);
    __m256i agree = _mm256_setzero_si256();
    for (std::size_t i = 0; i < np; ++i) {
      const __m256i second = _mm256_or_si256(_mm256_cmpeq_epi8(next, seconds[i]), skipped);
      agree = _mm256_or_si256(agree, _mm256_and_si256(_mm256_cmpeq_epi8(v0, firsts[i]), second));
    }
    const auto mask = std::uint32_t(_mm256_movemask_epi8(agree));
    found[c] = {std::uint32_t(p), mask};
    c += mask != 0;
  }
  count = c;
  return p;
}

__attribute__((target("avx2"), always_inline)) inline __m256i bytes_at_avx2(const unsigned char* c, int k) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k));
}
__attribute__((target("avx2"), always_inline)) inline __m256i byte_is_avx2(const unsigned char* c, int k, char x) {
  return _mm256_cmpeq_epi8(bytes_at_avx2(c, k), _mm256_set1_epi8(x));
}
// A CSI parameter byte (0x30-0x3F: digits, ';' and the like), which never ends a sequence.
__attribute__((target("avx2"), always_inline)) inline __m256i param_at_avx2(const unsigned char* c, int k) {
  return _mm256_cmpeq_epi8(_mm256_and_si256(bytes_at_avx2(c, k), _mm256_set1_epi8(char(0xF0))), _mm256_set1_epi8(0x30));
}
// The byte at c + k is `second` or a control byte: an attempt that compares it there goes on.
__attribute__((target("avx2"), always_inline)) inline __m256i goes_on_at_avx2(const unsigned char* c, int k, __m256i second) {
  const __m256i y = bytes_at_avx2(c, k);
  return _mm256_or_si256(_mm256_cmpeq_epi8(y, second), at_most_avx2(y, _mm256_set1_epi8(char(kEsc))));
}

// Bit i set where the colour sequence at c + i (ESC [ p m, ESC [ p p m or ESC [ p p ; p p m,
// p a parameter byte such as a digit) is followed by a byte that is neither `second` nor a
// control byte: an attempt that reaches the sequence compares that byte next, and fails
// there. Reads 40 bytes from c.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t colour_then_not_avx2(const unsigned char* c,
                                                                                        __m256i second) {
  const __m256i start = _mm256_and_si256(_mm256_and_si256(byte_is_avx2(c, 0, char(kEsc)), byte_is_avx2(c, 1, '[')), param_at_avx2(c, 2));
  const __m256i one = _mm256_andnot_si256(goes_on_at_avx2(c, 4, second), byte_is_avx2(c, 3, 'm'));
  const __m256i two = _mm256_andnot_si256(goes_on_at_avx2(c, 5, second), byte_is_avx2(c, 4, 'm'));
  const __m256i two_pairs = _mm256_andnot_si256(goes_on_at_avx2(c, 8, second),
                                                _mm256_and_si256(_mm256_and_si256(byte_is_avx2(c, 4, ';'), param_at_avx2(c, 5)),
                                                                 _mm256_and_si256(param_at_avx2(c, 6), byte_is_avx2(c, 7, 'm'))));
  const __m256i two_params = _mm256_and_si256(start, param_at_avx2(c, 3));
  const __m256i any = _mm256_or_si256(_mm256_and_si256(start, one), _mm256_and_si256(two_params, _mm256_or_si256(two, two_pairs)));
  return std::uint32_t(_mm256_movemask_epi8(any));
}

// Narrows down the positions of one block that scan_pair_avx2 let through (bit i: b[p + i]
// is the first byte, and b[p + i + 1] the second or a control byte). Where the byte after the
// first is a control byte, it stands for a line break, past which the second byte (or ESC)
// is looked for up to two bytes further; where one of these three is ESC starting a colour
// sequence, the byte after the sequence must be the second or a control byte. Positions whose
// bytes run past the block's window are kept.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t narrow_pair_block_avx2(const unsigned char* b,
                                                                                          std::size_t n, std::size_t p,
                                                                                          std::uint32_t mask,
                                                                                          __m256i second) {
  if (p + 1 + 40 > n) return mask;
  const unsigned char* c = b + p + 1;  // bit t below: the byte at p + 1 + t
  const __m256i controls = _mm256_set1_epi8(char(kEsc)), below_esc = _mm256_set1_epi8(char(kEsc - 1));
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
  const std::uint32_t is_second = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, second)));
  const std::uint32_t is_esc = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, controls)));
  const std::uint32_t is_break = std::uint32_t(_mm256_movemask_epi8(at_most_avx2(v, below_esc)));
  // Bytes beyond the window (bits 32 and 33) may be anything: they let a position through.
  const std::uint64_t beyond = std::uint64_t(3) << 32;
  const std::uint64_t on = std::uint64_t(is_second | (is_esc & ~colour_then_not_avx2(c, second))) | beyond;
  const std::uint64_t brk = std::uint64_t(is_break) | beyond;
  const std::uint64_t next_on = on | (brk & ((on >> 1) | (brk >> 1 & ((on | brk) >> 2))));
  return mask & std::uint32_t(next_on);
}

// The first pass of scan_pair_avx2 over the 32 positions at q: bit i is set where q[i] is
// the first byte and q[i + 1] the second or a control byte.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t pair_bits_avx2(const unsigned char* q, __m256i first,
                                                                                 __m256i second) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
  const __m256i next_on = _mm256_or_si256(_mm256_cmpeq_epi8(v1, second), at_most_avx2(v1, _mm256_set1_epi8(char(kEsc))));
  return std::uint32_t(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(v0, first), next_on)));
}

// scan_pairs_avx2 for a single pair, with plain comparisons instead of byte shuffles: a
// first pass lets a position through where the first byte is followed by the second or by
// a control byte (ESC, CR, LF and others, rare in output); the blocks it collects are then
// narrowed down by narrow_pair_block_avx2.
// The first pass does little work per block, so it takes four blocks per step: one step
// per block spent more on the loop and its stores than on the comparisons.
__attribute__((target("avx2"))) std::size_t scan_pair_avx2(unsigned char first_byte, unsigned char second_byte,
                                                            const unsigned char* b, std::size_t n,
                                                            std::vector<CandidateBlock>& blocks, std::size_t& count) {
  const __m256i first = _mm256_set1_epi8(char(first_byte)), second = _mm256_set1_epi8(char(second_byte));
  if (blocks.size() < n / 32 + 1) blocks.resize(n / 32 + 1);
  // Kept in registers: through the references every store would reload them.
  CandidateBlock* const found = blocks.data();
  const auto note = [found](std::size_t c, std::size_t p, std::uint32_t mask) {
    found[c] = {std::uint32_t(p), mask};
    return c + (mask != 0);
  };
  std::size_t c = 0;
  std::size_t p = 0;
  for (; p + 129 <= n; p += 128) {
    const std::uint32_t m0 = pair_bits_avx2(b + p, first, second), m1 = pair_bits_avx2(b + p + 32, first, second);
    const std::uint32_t m2 = pair_bits_avx2(b + p + 64, first, second), m3 = pair_bits_avx2(b + p + 96, first, second);
    c = note(note(note(note(c, p, m0), p + 32, m1), p + 64, m2), p + 96, m3);
  }
  for (; p + 33 <= n; p += 32) c = note(c, p, pair_bits_avx2(b + p, first, second));
  std::size_t kept = 0;
  for (std::size_t k = 0; k < c; ++k) {
    const std::uint32_t mask = narrow_pair_block_avx2(b, n, found[k].at, found[k].mask, second);
    found[kept] = {found[k].at, mask};
    kept += mask != 0;
  }
  count = kept;
  return p;
}

bool has_avx2() {
  static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#ifdef QUORVALE_TEST_BUILD
  if (test::masking_without_avx2) return false;
#endif
  return yes;
}
#endif

// find_hits for a list with few pairs: only positions where a pair agrees get a key.
void find_hits_by_pairs(const CompiledList& list, const unsigned char* b, std::size_t n, Scratch& scratch) {
  if (n < 4) return;
  EscapeEnds escapes(b, n);
  const auto& pairs = list.pairs;
  // A single key is compared directly: the filter is a cache miss each time, as the output
  // streaming through pushes it out.
  const bool single_key = list.keys.size() == 1;
  const auto consider = [&](std::size_t p) {
    std::uint32_t key;
    if (!key_at(b, n, p, escapes, key)) return;
    if (single_key ? key == list.keys[0].first : in_filter(list.filter.data(), bucket(key)))
      add_hits_at(list, p, key, scratch);
  };
  std::size_t p = 0;
#if defined(__x86_64__)
  if (has_avx2() && n <= kMaxBlockScan) {
    std::size_t count = 0;
    p = pairs.size() == 1 ? scan_pair_avx2(pairs[0].first, pairs[0].second, b, n, scratch.blocks, count)
                          : scan_pairs_avx2(list, b, n, scratch.blocks, count);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = scratch.blocks[k].at;
      for (std::uint32_t m = scratch.blocks[k].mask; m != 0; m &= m - 1) consider(at + std::size_t(__builtin_ctz(m)));
    }
  }
#endif
#if defined(__SSE2__)
  __m128i firsts[kMaxPairs], seconds[kMaxPairs];
  const std::size_t np = pairs.size();
  for (std::size_t i = 0; i < np; ++i) {
    firsts[i] = _mm_set1_epi8(char(pairs[i].first));
    seconds[i] = _mm_set1_epi8(char(pairs[i].second));
  }
  const __m128i esc = _mm_set1_epi8(char(kEsc)), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; p + 17 <= n; p += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p + 1));
    const __m128i skipped = _mm_or_si128(_mm_cmpeq_epi8(v1, esc), _mm_or_si128(_mm_cmpeq_epi8(v1, cr), _mm_cmpeq_epi8(v1, lf)));
    __m128i agree = _mm_setzero_si128();
    for (std::size_t i = 0; i < np; ++i) {
      const __m128i second = _mm_or_si128(_mm_cmpeq_epi8(v1, seconds[i]), skipped);
      agree = _mm_or_si128(agree, _mm_and_si128(_mm_cmpeq_epi8(v0, firsts[i]), second));
    }
    for (unsigned mask = unsigned(_mm_movemask_epi8(agree)); mask != 0; mask &= mask - 1) consider(p + std::size_t(__builtin_ctz(mask)));
  }
#endif
  for (; p + 1 < n; ++p) {
    for (const auto& [first, second] : pairs) {
      if (pair_at(b, p, first, second)) {
        consider(p);
        break;
      }
    }
  }
}

// The many-pairs filter, 64 positions at a time: bit i of the result is set where position
// b + i may start a secret. Where none of the three bytes after the position is below 0x1C
// (ESC, CR and LF are, and other control bytes, rare in output), the attempt's key is the
// four bytes there and its hash is looked up in the small filter. Elsewhere the key may lie
// beyond skipped bytes, and the position's first pair is looked up in the pair bitmap, which
// lets ESC, CR and LF through after any first byte (and is exact for any other byte). Both
// live in one table, so every position costs one lookup and no branch. A block of 64
// positions reads up to 8 bytes past its last one.
constexpr std::size_t kProbeBlockReach = 72;

inline bool in_probe(const std::uint32_t* probe, std::uint32_t i) { return probe[i / 32] >> (i % 32) & 1; }

__attribute__((always_inline)) inline std::uint32_t probe_index_at(const unsigned char* q) {
  const bool near = q[1] <= kEsc || q[2] <= kEsc || q[3] <= kEsc;
  return near ? pair_probe_index(q[0], q[1]) : hash_of(load32(q)) >> (32 - kSmallFilterBits);
}

// Portable: one byte per position, so that positions do not depend on each other, gathered
// into bits at the end.
std::uint64_t probe64(const std::uint32_t* probe, const unsigned char* b) {
  alignas(16) unsigned char in[64];
  for (unsigned i = 0; i < 64; ++i) in[i] = std::uint8_t(in_probe(probe, probe_index_at(b + i)));
  std::uint64_t m = 0;
#if defined(__SSE2__)
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i v = _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(in + 16 * k)), 7);
    m |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(v))) << (16 * k);
  }
#else
  for (unsigned i = 0; i < 64; ++i) m |= std::uint64_t(in[i]) << i;
#endif
  return m;
}

// Records the positions of a 64-position block that passed, as two candidate blocks of 32,
// without a branch.
__attribute__((always_inline)) inline std::size_t note_block(CandidateBlock* found, std::size_t c, std::size_t p,
                                                             std::uint64_t pass) {
  found[c] = {std::uint32_t(p), std::uint32_t(pass)};
  c += std::uint32_t(pass) != 0;
  found[c] = {std::uint32_t(p + 32), std::uint32_t(pass >> 32)};
  return c + (pass >> 32 != 0);
}

// Collects the blocks that passed into found[0, count); returns the first position not looked at.
std::size_t scan_probe(const std::uint32_t* probe, const unsigned char* b, std::size_t n, CandidateBlock* found,
                       std::size_t& count) {
  std::size_t c = 0, p = 0;
  for (; p + kProbeBlockReach <= n; p += 64) c = note_block(found, c, p, probe64(probe, b + p));
  count = c;
  return p;
}

#if defined(__x86_64__)
// The same with AVX2, 8 positions at a time: their keys are taken from one 16-byte load with
// a byte shuffle, and their table words are gathered.
__attribute__((target("avx2"))) std::size_t scan_probe_avx2(const std::uint32_t* probe, const unsigned char* b,
                                                            std::size_t n, CandidateBlock* found, std::size_t& count) {
  const auto* words = reinterpret_cast<const int*>(probe);
  // Lane j of each 128-bit half takes the bytes j .. j + 3 of its window (the upper half
  // four bytes further on).
  const __m256i windows = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                           4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
  const __m256i mul = _mm256_set1_epi32(int(2654435761u)), low5 = _mm256_set1_epi32(31);
  const __m256i controls = _mm256_set1_epi8(char(kEsc)), after_first = _mm256_set1_epi32(int(0xFFFFFF00u));
  const __m256i first7 = _mm256_set1_epi32(0x7F), next7 = _mm256_set1_epi32(0x7F << 7),
                pair_base = _mm256_set1_epi32(int(kPairProbeBase));
  std::size_t c = 0, p = 0;
  for (; p + kProbeBlockReach <= n; p += 64) {
    std::uint64_t pass = 0;
    for (unsigned i = 0; i < 64; i += 8) {
      const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p + i)));
      const __m256i keys = _mm256_shuffle_epi8(bytes, windows);
      const __m256i hashed = _mm256_srli_epi32(_mm256_mullo_epi32(keys, mul), 32 - kSmallFilterBits);
      const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(keys, controls), keys), after_first);
      const __m256i far = _mm256_cmpeq_epi32(low, _mm256_setzero_si256());
      const __m256i paired = _mm256_or_si256(
          pair_base, _mm256_or_si256(_mm256_and_si256(keys, first7), _mm256_and_si256(_mm256_srli_epi32(keys, 1), next7)));
      const __m256i index = _mm256_blendv_epi8(paired, hashed, far);
      const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(index, 5), 4);
      // The position's bit moved to the top of its lane (a shift by 31 minus its number, the
      // index's low five bits inverted), where movemask finds it.
      const __m256i bit = _mm256_sllv_epi32(word, _mm256_andnot_si256(index, low5));
      pass |= std::uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(bit)))) << i;
    }
    c = note_block(found, c, p, pass);
  }
  count = c;
  return p;
}

#endif

// Index of the first CSI final byte among the 16 bytes at q, or 16.
inline unsigned csi_final_in16(const unsigned char* q) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const __m128i f = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x3F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
  return unsigned(std::countr_zero(unsigned(_mm_movemask_epi8(f)) | 0x10000u));
#else
  unsigned i = 0;
  while (i < 16 && !is_csi_final(q[i])) ++i;
  return i;
#endif
}

// For a position followed by a byte an attempt skips (mostly the last letter of a word
// before a colour code or a line break): the byte the attempt compares second, found through
// up to two line breaks and then one CSI sequence of up to 16 bytes; -1 where it lies further
// on (then the position stays a candidate). Reads up to 21 bytes past p.
inline int second_after_skips(const unsigned char* b, std::size_t p) {
  std::size_t j = p + 1;
  j += is_line_break(b[j]);
  j += is_line_break(b[j]);
  if (b[j] == kEsc) {
    if (b[j + 1] != '[') return -1;
    const unsigned f = csi_final_in16(b + j + 2);
    if (f == 16) return -1;
    j += 3 + f;
  }
  return is_skipped_after_first(b[j]) ? -1 : b[j];
}

// find_hits for a list with many pairs: the probe table lets through the positions that
// may start a secret (see probe64), and only those get their key worked out. Those before a
// skipped byte first have their pair looked up again with the byte compared second.
void find_hits_by_pair_bits(const CompiledList& list, const unsigned char* b, std::size_t n, Scratch& scratch) {
  if (n < 4) return;
  EscapeEnds escapes(b, n);
  const std::uint32_t* probe = list.probe.data();
  const auto consider = [&](std::size_t p) {
    if (is_skipped_after_first(b[p + 1]) && p + 24 <= n) {
      const int second = second_after_skips(b, p);
      if (second >= 0 && !in_probe(probe, pair_probe_index(b[p], unsigned(second)))) return;
    }
    std::uint32_t key;
    if (!key_at(b, n, p, escapes, key)) return;
    const std::uint32_t hash = hash_of(key);
    if (in_probe(probe, hash >> (32 - kSmallFilterBits)) && in_filter(list.filter.data(), hash >> (32 - kFilterBits)))
      add_hits_at(list, p, key, scratch);
  };
  std::size_t count = 0, p = 0;
  if (n <= kMaxBlockScan) {
    if (scratch.blocks.size() < n / 32 + 2) scratch.blocks.resize(n / 32 + 2);
#if defined(__x86_64__)
    if (has_avx2()) {
      p = scan_probe_avx2(probe, b, n, scratch.blocks.data(), count);
    } else
#endif
    {
      p = scan_probe(probe, b, n, scratch.blocks.data(), count);
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = scratch.blocks[k].at;
    for (std::uint32_t m = scratch.blocks[k].mask; m != 0; m &= m - 1) consider(at + std::size_t(std::countr_zero(m)));
  }
  for (; p + 1 < n; ++p) {
    if (in_probe(probe, pair_probe_index(b[p], b[p + 1]))) consider(p);
  }
}

void find_hits(const CompiledList& list, const unsigned char* b, std::size_t n, Scratch& scratch) {
  if (list.keys.empty()) return;
  if (list.by_pairs) {
    find_hits_by_pairs(list, b, n, scratch);
  } else {
    find_hits_by_pair_bits(list, b, n, scratch);
  }
}

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Bytes of the output joined to the history in the seam copy, beyond the longest secret.
// An attempt from the history that reads further (through long escape sequences) makes
// the piece be masked again with the whole output in the seam.
constexpr std::size_t kSeamSlack = 256;

// find_hits for the positions of the history (the first h of the seam's n bytes). They are
// few, so each position whose byte starts a key gets its key directly. False when a key
// ran into the end of a seam that stops short of the output's end: then it is unknown.
bool find_hits_in_history(const CompiledList& list, const unsigned char* b, std::size_t n, std::size_t h,
                          bool cut_short, Scratch& scratch) {
  EscapeEnds escapes(b, n);
  for (std::size_t p = 0; p < h; ++p) {
    if (!(list.firsts[b[p] / 64] >> (b[p] % 64) & 1)) continue;
    std::uint32_t key;
    if (!key_at(b, n, p, escapes, key)) {
      if (cut_short) return false;
      continue;
    }
    if (in_filter(list.filter.data(), bucket(key))) add_hits_at(list, p, key, scratch);
  }
  return true;
}

// Hits for the partial matches shorter than kMinHeldMatch that may reach the end: positions
// within kShortHoldWindow of the end of b (n bytes; positions are reported plus base) from
// which an attempt compares fewer than kMinHeldMatch bytes. Their keys never exist, so the
// lookups above never find them.
//
// compared[x] is how many bytes an attempt that has passed its first byte compares from x on
// (at most 4), worked out backwards. The walk stops once every position further back is known
// to reach 4: no escape sequence starting there can end beyond the nearest count below 4,
// because a CSI final byte (and an OSC terminator, unless no OSC starts there) lies between.
void add_short_hits(const CompiledList& list, const unsigned char* b, std::size_t n, std::size_t base, Scratch& s) {
  if (n == 0 || list.by_first.empty()) return;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  constexpr std::uint8_t kEnough = std::uint8_t(kMinHeldMatch);
  const std::size_t lo = n > kShortHoldWindow ? n - kShortHoldWindow : 0;
  s.compared.resize(n - lo + 1);
  std::uint8_t* c = s.compared.data() - lo;  // c[x] for x in [lo, n]
  c[n] = 0;
  std::size_t low = n;            // the lowest position found so far with a count below 4
  std::size_t final_at = kNone;   // a CSI final byte at or below low - 2
  std::size_t osc_end_at = kNone; // an OSC terminator ending below low
  std::size_t first_osc = kNone;  // where the first OSC starts in [lo, n); found when needed
  bool osc_looked = false;
  std::size_t from = lo;
  for (std::size_t j = n; j-- > lo;) {
    // Every position up to j reaches 4 when the sequences starting there end below low.
    if (final_at != kNone && final_at >= j + 2 && c[j + 1] == kEnough) {
      if (osc_end_at == kNone || osc_end_at < j + 2) {
        if (!osc_looked) {
          osc_looked = true;
          const void* f = memmem(b + lo, n - lo, "\x1b]", 2);
          if (f != nullptr) first_osc = std::size_t(static_cast<const unsigned char*>(f) - b);
        }
      }
      if ((osc_end_at != kNone && osc_end_at >= j + 2) || first_osc == kNone || first_osc > j) {
        from = j;
        break;
      }
    }
    const unsigned char x = b[j];
    if (x == kEsc) {
      c[j] = c[escape_end(b, n, j)];
    } else if (is_line_break(x)) {
      c[j] = c[j + 1];
    } else {
      c[j] = std::uint8_t(std::min<unsigned>(kEnough, c[j + 1] + 1u));
    }
    if (c[j] < kEnough) {
      low = j;
      final_at = osc_end_at = kNone;
    } else if (j + 2 <= low) {
      if (is_csi_final(x) && final_at == kNone) final_at = j;
      if (osc_end_at == kNone && (x == kBel || (x == kEsc && j + 3 <= low && b[j + 1] == '\\'))) osc_end_at = j;
    }
  }
  for (std::size_t p = from; p < n; ++p) {
    if (b[p] == kEsc || 1u + c[p + 1] >= kEnough) continue;
    const std::uint32_t* first = list.by_first.data() + list.first_start[b[p]];
    const std::uint32_t* last = list.by_first.data() + list.first_start[b[p] + 1];
    for (; first != last; ++first) {
      s.hits.push_back({*first, p + base});
    }
  }
}

// Finds what to mask in the buffer: the history (already passed on, only read) followed by
// the output (held-back bytes and the new piece), both as they came from the program. Every
// secret is sought in these same bytes, so an occurrence is masked whether or not it shares
// bytes with another one; the positions to mask (output-relative) go to s.masked. The output
// is scanned where it lies; positions in the history are looked at in the seam, a copy of the
// history joined to the output's first seam_out bytes. Sets hold to the first position whose
// partial match of kMinHeldMatch bytes or more reaches the end, short_hold to the first one
// of a shorter match within kShortHoldWindow of the end. False when an attempt from the
// history ran into the end of a seam cut short: nothing is decided then.
bool find_masks(const CompiledList& list, std::string_view history, std::string_view out, std::size_t seam_out,
                Scratch& s, std::size_t& hold, std::size_t& short_hold) {
  const std::size_t h = history.size(), m = out.size(), n = h + m;
  const auto* o = reinterpret_cast<const unsigned char*>(out.data());
  s.seam.assign(history).append(out, 0, seam_out);
  const auto* sb = reinterpret_cast<const unsigned char*>(s.seam.data());
  const std::size_t sn = s.seam.size();
  const bool cut_short = seam_out < m;
  const auto at = [&](std::size_t i) { return i < h ? sb[i] : o[i - h]; };
  s.masked.clear();
  s.hits.clear();
  if (h > 0 && !find_hits_in_history(list, sb, sn, h, cut_short, s)) return false;
  const std::size_t first = s.hits.size();
  find_hits(list, o, m, s);
  for (std::size_t k = first; k < s.hits.size(); ++k) s.hits[k].pos += h;
  // The window of short matches lies in the output unless the output is shorter; then the
  // seam holds the whole buffer.
  if (h > 0 && m < kShortHoldWindow) {
    add_short_hits(list, sb, sn, 0, s);
  } else {
    add_short_hits(list, o, m, h, s);
  }
  std::sort(s.hits.begin(), s.hits.end());
  std::size_t next = 0;
  while (next < s.hits.size()) {
    const std::uint32_t idx = s.hits[next].secret;
    const std::string& secret = list.values[idx];
    // Every occurrence is tried, also one that overlaps an earlier occurrence of the same
    // secret: its bytes beyond the earlier one are the secret's too.
    std::size_t last = std::numeric_limits<std::size_t>::max();
    for (; next < s.hits.size() && s.hits[next].secret == idx; ++next) {
      const std::size_t i = s.hits[next].pos;
      if (i == last || at(i) != std::uint8_t(secret[0])) continue;
      last = i;
      // Attempt positions are those of the seam (from the history) or of the output.
      Attempt a;
      std::size_t base = 0;
      if (i < h) {
        a = attempt(sb, sn, i, secret, s.positions);
        if (cut_short && a.matched < secret.size() && a.end >= sn) return false;
      } else {
        base = h;
        a = attempt(o, m, i - h, secret, s.positions);
        a.end += h;
      }
      if (a.matched == secret.size()) {
        for (std::size_t p : s.positions) {
          if (p + base >= h) s.masked.push_back(p + base - h);
        }
      } else if (a.end >= n) {
        if (a.matched >= kMinHeldMatch) {
          hold = std::min(hold, i);
        } else if (a.matched > 0 && n - i <= kShortHoldWindow) {
          short_hold = std::min(short_hold, i);
        }
      }
    }
  }
  return true;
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

std::string redact_chunk(RedactionState& state, std::string_view text, const MoreOutput& more) {
  const auto list = current_list();
  const bool no_secrets = !list || list->empty();
  if (no_secrets && state.pending.empty()) {
    state.history.clear();
    return std::string(text);
  }

  // The one copy: held-back bytes and the new piece, as the program wrote them, then masked
  // and cut to what goes out. The history in front of it is only read.
  std::string out;
  out.reserve(state.pending.size() + text.size());
  out.append(state.pending).append(text);
  const std::string_view history = state.history;
  const std::size_t h = history.size(), n = h + out.size();
  const std::size_t longest = no_secrets ? 0 : list->longest;

  std::size_t hold = std::numeric_limits<std::size_t>::max();
  Scratch& s = scratch();
  s.masked.clear();
  if (!no_secrets) {
    const std::size_t seam_out = h > 0 ? std::min(out.size(), longest + kSeamSlack) : 0;
    std::size_t short_hold = hold;
    if (!find_masks(*list, history, out, seam_out, s, hold, short_hold)) {
      // Rare: look again with the whole output joined to the history.
      hold = short_hold = std::numeric_limits<std::size_t>::max();
      find_masks(*list, history, out, out.size(), s, hold, short_hold);
    }
    if (short_hold < hold && more()) hold = short_hold;
  }
  // Bytes held back last time that a match then already covered stay masked, even if the
  // match started too far back to be found again through the history.
  for (std::size_t i = 0; i < state.pending_masked.size(); ++i) {
    if (state.pending_masked[i]) s.masked.push_back(i);
  }

  std::size_t cut = n;
  if (hold != std::numeric_limits<std::size_t>::max()) {
    const std::size_t start = std::max(h, hold);
    if (n - start <= kMaxHeldBytes) cut = start;
  }

  // History: the last longest-1 bytes passed on (old history and what goes out now), as
  // the program wrote them, only from after the last non-ASCII byte, so that it never
  // splits a character.
  const auto at = [&](std::size_t i) { return std::uint8_t(i < h ? history[i] : out[i - h]); };
  const std::size_t keep = longest > 0 ? longest - 1 : 0;
  std::size_t from = cut - std::min(keep, cut);
  for (std::size_t p = cut; p > from; --p) {
    if (at(p - 1) >= 0x80) {
      from = p;
      break;
    }
  }
  if (from < h) {
    state.history.erase(0, from).append(out, 0, cut - h);
  } else {
    state.history.assign(out, from - h, cut - from);
  }
  const std::size_t passed = cut - h;
  state.pending.assign(out, passed, n - cut);
  state.pending_masked.assign(n - cut, false);
  for (std::size_t q : s.masked) {
    if (q < passed) {
      out[q] = kMask;
    } else {
      state.pending_masked[q - passed] = true;
    }
  }
  out.resize(passed);
  return out;
}

std::string redact_finish(RedactionState& state) {
  std::string out = std::move(state.pending);
  for (std::size_t i = 0; i < state.pending_masked.size() && i < out.size(); ++i) {
    if (state.pending_masked[i]) out[i] = kMask;
  }
  state.pending.clear();
  state.pending_masked.clear();
  // The history holds output as written, secrets' bytes included.
  sodium_memzero(state.history.data(), state.history.size());
  state.history.clear();
  return out;
}

}  // namespace qv
