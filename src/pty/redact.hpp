#pragma once
// Masking of vault secrets in terminal output.
//
// Every byte of every occurrence of a secret is replaced by "*" before output leaves the
// back end. Each secret is sought in the output as written, so secrets that overlap or
// contain one another are all masked: what goes out hides every byte that masking any one
// of them alone would hide. A match looks through escape sequences and line breaks, secrets split across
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
// While more output is already waiting to be read, a shorter partial match that reaches the
// end is held back too when it starts within this many bytes of the end: the program is still
// writing, so holding costs nothing, and a secret's first bytes never go out in clear because
// a read happened to end after them. Once the program pauses the rule above holds alone, so
// that typed echoes are not delayed.
inline constexpr std::size_t kShortHoldWindow = 256;

// Whether more output is already waiting to be read. Asked at most once per piece, and only
// when the answer changes what is held back.
class MoreOutput {
 public:
  MoreOutput() = default;  // no: the program has paused
  explicit MoreOutput(bool waiting) : known_(waiting) {}
  template <class Ask>
  explicit MoreOutput(Ask& ask) : ask_([](void* a) { return bool((*static_cast<Ask*>(a))()); }), context_(&ask) {}
  bool operator()() const { return ask_ ? ask_(context_) : known_; }

 private:
  bool known_ = false;
  bool (*ask_)(void*) = nullptr;
  void* context_ = nullptr;
};

// Per-session state of the masking.
struct RedactionState {
  std::string history;  // ASCII bytes already passed on, as the program wrote them
  std::string pending;  // bytes held back: they may start a secret
  std::vector<bool> pending_masked;  // per byte of pending: a match found so far covers it
};

// Masks one piece of output; returns what may be passed on now (possibly empty).
std::string redact_chunk(RedactionState& state, std::string_view text, const MoreOutput& more = MoreOutput());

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
