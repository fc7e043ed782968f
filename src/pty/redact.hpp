#pragma once
// Masking of vault secrets in terminal output.
//
// Every byte of every occurrence of a secret is replaced by "*" before output leaves the
// back end. A match looks through escape sequences and line breaks, secrets split across
// reads are found through a short history of what was already passed on, and the end of
// a piece that looks like the start of a secret is held back until the next piece.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The process-wide list of secret values masked in every session's output. Replaced whole
// by the vault after every load, save and reset; values are zeroed when the last reference
// to a replaced list is dropped.
using SecretList = std::shared_ptr<const std::vector<std::string>>;

// Replaces the list. Only values of at least kMinSecretBytes bytes that are pure ASCII are
// kept, in the order given; the strings handed in are wiped.
void set_redaction_list(std::vector<std::string> values);
SecretList redaction_list();  // never null; empty before the first set

inline constexpr std::size_t kMinSecretBytes = 8;
// A partial match must cover this many bytes of a secret before output is held back for it.
inline constexpr std::size_t kMinHeldMatch = 4;
// A held-back tail never grows beyond this; a longer one goes out at once.
inline constexpr std::size_t kMaxHeldBytes = 2048;

// Per-session state of the masking.
struct RedactionState {
  std::string history;  // ASCII bytes already passed on
  std::string pending;  // bytes held back: they may start a secret
};

// Masks one piece of output; returns what may be passed on now (possibly empty).
std::string redact_chunk(RedactionState& state, std::string_view text);

// End of the session: takes the held-back bytes out of the state.
std::string redact_finish(RedactionState& state);

#ifdef QUORVALE_TEST_BUILD
namespace test {
// Called with the values of a dropped list after they were wiped, before their memory is
// released; lets tests check the wipe.
extern void (*on_list_wiped)(const std::vector<std::string>& values);
// Makes the masking take the path of processors without AVX2, so that tests cover it on
// any machine.
extern bool masking_without_avx2;
}  // namespace test
#endif

}  // namespace qv
