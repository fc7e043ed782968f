#pragma once
// The masking rules written out plainly, one secret after the other over the whole
// buffer as written, masking the union of their matches: the yardstick the single-pass
// matcher is checked against.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reference {

struct State {
  std::string history;
  std::string pending;
  std::vector<bool> pending_masked;
};

constexpr std::size_t kMinHeldMatch = 4;
constexpr std::size_t kMaxHeldBytes = 2048;
constexpr std::size_t kShortHoldWindow = 256;

// Where the escape sequence starting with the ESC at j ends (exclusive).
inline std::size_t skip_escape(const std::string& b, std::size_t j) {
  const std::size_t n = b.size();
  if (j + 1 == n) return n;  // ESC as the last byte
  if (b[j + 1] == '[') {
    std::size_t q = j + 2;
    while (q < n && !(b[q] >= 0x40 && b[q] <= 0x7E)) ++q;
    return q < n ? q + 1 : n;
  }
  if (b[j + 1] == ']') {
    for (std::size_t q = j + 2; q < n; ++q) {
      if (b[q] == '\x07') return q + 1;
      if (b[q] == '\x1b' && q + 1 < n && b[q + 1] == '\\') return q + 2;
    }
    return n;
  }
  return j + 2;
}

// more_waiting: more output is already waiting to be read, so shorter partial matches near
// the end are held back too.
inline std::string redact_chunk(State& st, std::string_view text, const std::vector<std::string>& secrets,
                                bool more_waiting = false) {
  if (secrets.empty() && st.pending.empty()) {
    st.history.clear();
    return std::string(text);
  }
  const std::string b = st.history + st.pending + std::string(text);
  const std::size_t h = st.history.size();
  const std::string old_history = st.history;
  std::vector<bool> masked(b.size(), false);
  for (std::size_t p = 0; p < st.pending_masked.size(); ++p) masked[h + p] = st.pending_masked[p];
  st.history.clear();
  st.pending.clear();
  st.pending_masked.clear();

  std::size_t longest = 0;
  for (const auto& s : secrets) longest = std::max(longest, s.size());
  const std::size_t k_keep = longest == 0 ? 0 : longest - 1;

  std::vector<std::size_t> holds;
  for (const auto& s : secrets) {
    std::size_t i = 0;
    while (i < b.size()) {
      if (b[i] != s[0]) {
        ++i;
        continue;
      }
      std::size_t j = i, k = 0;
      std::vector<std::size_t> positions;
      bool differed = false;
      while (k < s.size() && j < b.size()) {
        if (b[j] == '\x1b') {
          j = skip_escape(b, j);
        } else if (k > 0 && (b[j] == '\n' || b[j] == '\r')) {
          ++j;
        } else if (b[j] != s[k]) {
          differed = true;
          break;
        } else {
          positions.push_back(j);
          ++j;
          ++k;
        }
      }
      if (k == s.size()) {
        for (std::size_t p : positions)
          if (p >= h) masked[p] = true;
        ++i;  // a later occurrence may overlap this one
      } else {
        if (!differed && k >= kMinHeldMatch) holds.push_back(i);
        if (!differed && k > 0 && k < kMinHeldMatch && more_waiting && b.size() - i <= kShortHoldWindow)
          holds.push_back(i);
        ++i;
      }
    }
  }

  std::size_t cut = b.size();
  if (!holds.empty()) {
    std::size_t start = std::max(h, *std::min_element(holds.begin(), holds.end()));
    if (b.size() - start <= kMaxHeldBytes) cut = start;
  }
  st.pending = b.substr(cut);
  st.pending_masked.assign(masked.begin() + std::ptrdiff_t(cut), masked.end());
  const std::string written = b.substr(h, cut - h);
  std::string e = written;
  for (std::size_t p = 0; p < e.size(); ++p)
    if (masked[h + p]) e[p] = '*';

  std::string seq = old_history + written;
  if (seq.size() > k_keep) seq = seq.substr(seq.size() - k_keep);
  for (std::size_t p = seq.size(); p > 0; --p) {
    if (static_cast<unsigned char>(seq[p - 1]) >= 0x80) {
      seq = seq.substr(p);
      break;
    }
  }
  st.history = seq;
  return e;
}

inline std::string redact_finish(State& st) {
  std::string out = st.pending;
  for (std::size_t p = 0; p < out.size(); ++p)
    if (st.pending_masked[p]) out[p] = '*';
  st.pending.clear();
  st.pending_masked.clear();
  st.history.clear();
  return out;
}

}  // namespace qv::reference
