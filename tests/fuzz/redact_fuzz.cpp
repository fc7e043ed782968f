// libFuzzer target: the single-pass masking against the plain per-secret reference, for
// any secrets (often overlapping or containing one another), output bytes and split into up
// to three reads, on each vectorised path.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pty/redact.hpp"
#include "redact_reference.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Either the vectorised path this processor takes or the one of processors without AVX2.
  qv::test::masking_without_avx2 = in.ConsumeBool();
  std::vector<std::string> secrets;
  for (int n = in.ConsumeIntegralInRange(1, 5); n > 0; --n) {
    std::string s = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(8, 20));
    for (auto& c : s) c = char(c & 0x7F);
    if (s.size() >= 8) secrets.push_back(s);
  }
  if (secrets.empty()) return 0;
  // Secrets that overlap or contain one another: built from a slice of an earlier one, with
  // bytes before or after it, so that output holding one often holds the start, the end or
  // the whole of another.
  for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
    const std::string& e = secrets[in.ConsumeIntegralInRange<std::size_t>(0, secrets.size() - 1)];
    const std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, e.size() - 1);
    const std::size_t len = in.ConsumeIntegralInRange<std::size_t>(1, e.size() - from);
    std::string before = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    std::string after = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (auto& c : before) c = char(c & 0x7F);
    for (auto& c : after) c = char(c & 0x7F);
    const std::string s = before + e.substr(from, len) + after;
    if (s.size() >= 8) secrets.push_back(s);
  }
  // Half the inputs also carry enough further secrets (starting with DEL) to pass the number
  // of first-byte pairs compared directly, so that the lookup for long lists is checked too.
  if (in.ConsumeBool()) {
    for (int k = 0; k < 70; ++k) secrets.push_back(std::string("\x7f") + char(0x21 + k) + "padding");
  }
  std::vector<std::size_t> cuts;
  for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) cuts.push_back(in.ConsumeIntegral<std::uint16_t>());
  // Either the raw remaining bytes, or those bytes as pieces between which secrets are put
  // whole or in part, so that overlapping secrets meet in the output.
  std::string output;
  if (in.ConsumeBool()) {
    while (in.remaining_bytes() > 0) {
      output += in.ConsumeRandomLengthString(16);
      const std::string& s = secrets[in.ConsumeIntegralInRange<std::size_t>(0, secrets.size() - 1)];
      const std::size_t from = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<std::size_t>(0, s.size() - 1);
      output += s.substr(from);
    }
  } else {
    output = in.ConsumeRemainingBytesAsString();
  }
  for (auto& c : cuts) c = std::min(c, output.size());
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(output.size());

  qv::set_redaction_list(secrets);
  qv::RedactionState st;
  qv::reference::State ref;
  std::string joined;
  std::size_t from = 0;
  for (std::size_t c : cuts) {
    const std::string piece = output.substr(from, c - from);
    from = c;
    // Whether more output waits behind the piece, as the reader finds it.
    const bool more = c != output.size() && (c & 1) != 0;
    std::string got = qv::redact_chunk(st, piece, qv::MoreOutput(more));
    check(got == qv::reference::redact_chunk(ref, piece, secrets, more));
    check(st.history == ref.history && st.pending == ref.pending && st.pending_masked == ref.pending_masked);
    joined += got;
  }
  std::string last = qv::redact_finish(st);
  check(last == qv::reference::redact_finish(ref));
  joined += last;
  check(joined.size() == output.size());
  for (std::size_t i = 0; i < output.size(); ++i) check(joined[i] == output[i] || joined[i] == '*');
  // In one read, what goes out hides exactly what masking each secret alone would hide.
  if (cuts.size() == 1) {
    std::string alone_masked(output.size(), ' ');
    for (const auto& s : secrets) {
      qv::reference::State one;
      const std::string alone = qv::reference::redact_chunk(one, output, {s}) + qv::reference::redact_finish(one);
      for (std::size_t i = 0; i < output.size(); ++i)
        if (alone[i] != output[i]) alone_masked[i] = '*';
    }
    for (std::size_t i = 0; i < output.size(); ++i) check((joined[i] != output[i]) == (alone_masked[i] == '*'));
  }
  return 0;
}
