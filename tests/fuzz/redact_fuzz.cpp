// libFuzzer target: the single-pass masking against the plain per-secret reference, for
// any secrets, output bytes and split into up to three reads, on each vectorised path.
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
  // Half the inputs also carry enough further secrets (starting with DEL) to pass the number
  // of first-byte pairs compared directly, so that the lookup for long lists is checked too.
  if (in.ConsumeBool()) {
    for (int k = 0; k < 70; ++k) secrets.push_back(std::string("\x7f") + char(0x21 + k) + "padding");
  }
  std::vector<std::size_t> cuts;
  for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) cuts.push_back(in.ConsumeIntegral<std::uint16_t>());
  const std::string output = in.ConsumeRemainingBytesAsString();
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
    check(st.history == ref.history && st.pending == ref.pending);
    joined += got;
  }
  std::string last = qv::redact_finish(st);
  check(last == qv::reference::redact_finish(ref));
  joined += last;
  check(joined.size() == output.size());
  for (std::size_t i = 0; i < output.size(); ++i) check(joined[i] == output[i] || joined[i] == '*');
  return 0;
}
