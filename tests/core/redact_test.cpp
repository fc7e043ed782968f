// Masking of secrets in terminal output: the rules by example, and the single-pass
// matcher against the plain per-secret reference over random secrets and outputs split
// into reads at every offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pty/redact.hpp"
#include "redact_reference.hpp"

namespace qv {
namespace {

const std::string S = "Zq7Lm2Xv9Pa4Rt6Yb8Nc";  // 20 ASCII letters and digits
std::string stars(std::size_t n) { return std::string(n, '*'); }
std::string rep(char c, std::size_t n) { return std::string(n, c); }

struct Run {
  std::vector<std::string> out;  // one per piece, then the end-of-session flush
};

Run run_impl(const std::vector<std::string>& pieces) {
  RedactionState st;
  Run r;
  for (const auto& p : pieces) r.out.push_back(redact_chunk(st, p));
  r.out.push_back(redact_finish(st));
  return r;
}

Run run_reference(const std::vector<std::string>& secrets, const std::vector<std::string>& pieces) {
  reference::State st;
  Run r;
  for (const auto& p : pieces) r.out.push_back(reference::redact_chunk(st, p, secrets));
  r.out.push_back(reference::redact_finish(st));
  return r;
}

class Redaction : public ::testing::Test {
 protected:
  void TearDown() override {
    set_redaction_list({});
    test::masking_without_avx2 = false;
  }
};

// Runs a check once on the vectorised path this processor takes and once on the path of
// processors without AVX2.
template <class Check>
void on_each_path(Check check) {
  for (bool without_avx2 : {false, true}) {
    test::masking_without_avx2 = without_avx2;
    SCOPED_TRACE(without_avx2 ? "without AVX2" : "with what the processor has");
    check();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST_F(Redaction, RulesByExample) {
  const std::string osc_long = "\x1b]0;" + rep('t', 2100);
  struct Case {
    const char* what;
    std::vector<std::string> secrets;
    std::vector<std::string> pieces;
    std::vector<std::string> expected;  // per piece, then the end-of-session flush
  } cases[] = {
      {"whole secret in one piece", {S}, {"key=" + S + " ok\r\n"}, {"key=" + stars(20) + " ok\r\n", ""}},
      {"colour sequence inside",
       {S},
       {S.substr(0, 10) + "\x1b[1;31m" + S.substr(10)},
       {stars(10) + "\x1b[1;31m" + stars(10), ""}},
      {"OSC ended by BEL inside",
       {S},
       {S.substr(0, 10) + "\x1b]0;title\x07" + S.substr(10)},
       {stars(10) + "\x1b]0;title\x07" + stars(10), ""}},
      {"OSC ended by ESC backslash inside",
       {S},
       {S.substr(0, 10) + "\x1b]0;ti\x1bxtle\x1b\\" + S.substr(10)},
       {stars(10) + "\x1b]0;ti\x1bxtle\x1b\\" + stars(10), ""}},
      {"two-byte ESC sequence inside", {S}, {S.substr(0, 10) + "\x1b" "7" + S.substr(10)}, {stars(10) + "\x1b" "7" + stars(10), ""}},
      {"wrapped across two lines", {S}, {S.substr(0, 12) + "\r\n" + S.substr(12)}, {stars(12) + "\r\n" + stars(8), ""}},
      {"split after 6 bytes is held back",
       {S},
       {"$ echo " + S.substr(0, 6), S.substr(6) + "\r\n"},
       {"$ echo ", stars(20) + "\r\n", ""}},
      {"split after 3 bytes leaks those 3, the rest is found through the history",
       {S},
       {"> " + S.substr(0, 3), S.substr(3) + "!"},
       {"> " + S.substr(0, 3), stars(17) + "!", ""}},
      {"unterminated OSC longer than the hold limit",
       {S},
       {"a" + S.substr(0, 6) + osc_long, "\x07" + S.substr(6)},
       {"a" + S.substr(0, 6) + osc_long, "\x07" + S.substr(6), ""}},
      {"unfinished CSI after a partial match is held until completed",
       {S},
       {"x" + S.substr(0, 10) + "\x1b[3", "2m" + S.substr(10) + "y"},
       {"x", stars(10) + "\x1b[32m" + stars(10) + "y", ""}},
      {"back to back", {S}, {S + S}, {stars(40), ""}},
      {"19-byte prefix then other text", {S}, {S.substr(0, 19) + "Q tail"}, {S.substr(0, 19) + "Q tail", ""}},
      {"a secret holding \"*\" matches only a \"*\" the program wrote",
       {"Xabcdefg", "*******h"},
       {"Xabcdefgh *******h"},
       {"********h ********", ""}},
      {"a secret may start inside an escape sequence that another one reads through",
       {"mQRSTUVW", "xyQRSTUV"},
       {"xy\x1b[1mQRSTUVWZ"},
       {"**\x1b[1********Z", ""}},
      {"letter case counts", {S}, {"zQ7lM2xV9pA4rT6yB8nC"}, {"zQ7lM2xV9pA4rT6yB8nC", ""}},
      {"secret with a line feed inside is never masked", {"abcd\nefgh"}, {"abcd\nefgh abcdefgh"}, {"abcd\nefgh abcdefgh", ""}},
      {"secret with ESC inside is never masked", {"abcd\x1b" "efgh"}, {"abcd\x1b" "efgh"}, {"abcd\x1b" "efgh", ""}},
      {"a secret may start with a line break", {"\nabcdefgh"}, {"x\nabcdefgh"}, {"x*********", ""}},
      {"partial match at the end of the session is flushed", {S}, {"ls " + S.substr(0, 8)}, {"ls ", S.substr(0, 8)}},
      {"non-ASCII right before the secret", {S}, {"caf\xc3\xa9" + S}, {"caf\xc3\xa9" + stars(20), ""}},
      {"a secret split after a title is found through the history",
       {S},
       {S.substr(0, 3) + "\x1b]0;e\x07", S.substr(3)},
       {S.substr(0, 3) + "\x1b]0;e\x07", stars(17), ""}},
      {"history never reaches back past a non-ASCII byte",
       {S},
       {S.substr(0, 3) + "\x1b]0;\xc3\xa9\x07", S.substr(3)},
       {S.substr(0, 3) + "\x1b]0;\xc3\xa9\x07", S.substr(3), ""}},
      {"no secrets: unchanged", {}, {"plain \x1b[0m text", "more"}, {"plain \x1b[0m text", "more", ""}},
  };
  for (const auto& c : cases) {
    set_redaction_list(c.secrets);
    EXPECT_EQ(run_impl(c.pieces).out, c.expected) << c.what;
    EXPECT_EQ(run_reference(c.secrets, c.pieces).out, c.expected) << "reference: " << c.what;
  }
}

TEST_F(Redaction, OverlappingNestedAndRepeatedSecretsAreHiddenWhole) {
  const std::string pw = "Passw0rd!x1", url = "postgres://u:Passw0rd!x1@db.internal:5432/app";
  const std::string osc = "\x1b]0;" + rep('t', 100) + "\x07";
  struct Case {
    const char* what;
    std::vector<std::string> secrets;  // masked the same in either list order
    std::vector<std::string> pieces;
    std::vector<std::string> expected;  // per piece, then the end-of-session flush
  } cases[] = {
      {"a secret inside another one", {pw, url}, {"DATABASE_URL=" + url + "\r\n"}, {"DATABASE_URL=" + stars(url.size()) + "\r\n", ""}},
      {"the inner secret alone", {pw, url}, {"pw " + pw + " ok"}, {"pw " + stars(pw.size()) + " ok", ""}},
      {"one secret's end is another's start", {"ALPHA-123456", "3456-OMEGA99"}, {"[ALPHA-123456-OMEGA99]"}, {"[" + stars(20) + "]", ""}},
      {"a chain of three", {"aaaa1111", "1111bbbb", "bbbb2222"}, {"<aaaa1111bbbb2222>"}, {"<" + stars(16) + ">", ""}},
      {"a secret in the middle of another", {"abcdefghijkl", "defghijk"}, {"abcdefghijkl defghijk"}, {stars(12) + " " + stars(8), ""}},
      {"occurrences of one secret that overlap", {"abcXYZabc"}, {"abcXYZabcXYZabc!"}, {stars(15) + "!", ""}},
      {"repeated back to back and around an inner one", {pw, url}, {url + pw + url}, {stars(2 * url.size() + pw.size()), ""}},
      {"inner secret through a colour sequence inside the outer one",
       {pw, url},
       {"postgres://u:Pass\x1b[1mw0rd!x1@db.internal:5432/app"},
       {stars(17) + "\x1b[1m" + stars(url.size() - 17), ""}},
      {"the outer secret split across reads inside the inner one",
       {pw, url},
       {"x " + url.substr(0, 18), url.substr(18) + " y"},
       {"x ", stars(url.size()) + " y", ""}},
      {"held-back bytes an earlier match covered stay masked when no match reaches them again",
       {"ABCDEFGHIJKL", "IJKLmnop"},
       {"ABCDEFGH" + osc + "IJKLmn", "oX"},
       {stars(8) + osc, "****mnoX", ""}},
      {"and are masked when the session ends with them held", {"ABCDEFGHIJKL", "IJKLmnop"}, {"ABCDEFGH" + osc + "IJKLmn"}, {stars(8) + osc, "****mn"}},
  };
  for (const auto& c : cases) {
    for (bool reversed : {false, true}) {
      auto secrets = c.secrets;
      if (reversed) std::reverse(secrets.begin(), secrets.end());
      set_redaction_list(secrets);
      on_each_path([&] { EXPECT_EQ(run_impl(c.pieces).out, c.expected) << c.what; });
      EXPECT_EQ(run_reference(secrets, c.pieces).out, c.expected) << "reference: " << c.what;
    }
  }
}

TEST_F(Redaction, WhileMoreOutputWaitsEvenOneByteOfASecretIsHeldBack) {
  const std::string osc_long = "\x1b]0;" + rep('t', 300);
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // more output waits behind every piece but the last
    std::vector<std::string> expected;
  } cases[] = {
      {"1 byte", {"> " + S.substr(0, 1), S.substr(1) + "!"}, {"> ", stars(20) + "!", ""}},
      {"2 bytes", {"> " + S.substr(0, 2), S.substr(2) + "!"}, {"> ", stars(20) + "!", ""}},
      {"3 bytes over three reads", {"> " + S.substr(0, 2), S.substr(2, 1), S.substr(3)}, {"> ", "", stars(20), ""}},
      {"1 byte and an unfinished colour code", {"x" + S.substr(0, 1) + "\x1b[3", "1m" + S.substr(1)}, {"x", "*\x1b[31m" + stars(19), ""}},
      {"1 byte and a line break", {"x" + S.substr(0, 1) + "\r\n", S.substr(1)}, {"x", "*\r\n" + stars(19), ""}},
      {"a prefix that turns out not to be one goes out with the next read", {"> " + S.substr(0, 3), "-x"}, {"> ", S.substr(0, 3) + "-x", ""}},
      {"beyond the window of a short match", {"a" + S.substr(0, 1) + osc_long, "\x07" + S.substr(1)},
       {"a" + S.substr(0, 1) + osc_long, "\x07" + S.substr(1), ""}},
  };
  for (const auto& c : cases) {
    set_redaction_list({S});
    on_each_path([&] {
      RedactionState st;
      reference::State ref;
      std::vector<std::string> got, want;
      for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const bool more = i + 1 < c.pieces.size();
        got.push_back(redact_chunk(st, c.pieces[i], MoreOutput(more)));
        want.push_back(reference::redact_chunk(ref, c.pieces[i], {S}, more));
      }
      got.push_back(redact_finish(st));
      want.push_back(reference::redact_finish(ref));
      EXPECT_EQ(got, c.expected) << c.what;
      EXPECT_EQ(want, c.expected) << "reference: " << c.what;
    });
  }
  // Asked only when a short match is at the end, and then the program's pause lets it go.
  int asked = 0;
  auto ask = [&] { return ++asked, false; };
  RedactionState st;
  EXPECT_EQ(redact_chunk(st, "plain text\r\n", MoreOutput(ask)), "plain text\r\n");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(redact_chunk(st, "$ " + S.substr(0, 1), MoreOutput(ask)), "$ " + S.substr(0, 1));
  EXPECT_EQ(asked, 1);
}

TEST_F(Redaction, EmptyListKeepsNoHistoryAndNewSecretsApplyFromTheNextRead) {
  RedactionState st;
  set_redaction_list({});
  EXPECT_EQ(redact_chunk(st, "before " + S), "before " + S);
  EXPECT_TRUE(st.history.empty());
  EXPECT_TRUE(st.pending.empty());

  set_redaction_list({S});
  EXPECT_EQ(redact_chunk(st, "after " + S + "\n"), "after " + stars(20) + "\n");
  EXPECT_FALSE(st.history.empty());
  EXPECT_LE(st.history.size(), S.size() - 1);

  // Held-back bytes still go out when the list empties meanwhile.
  EXPECT_EQ(redact_chunk(st, S.substr(0, 5)), "");
  set_redaction_list({});
  EXPECT_EQ(redact_chunk(st, "z"), S.substr(0, 5) + "z");
  EXPECT_TRUE(st.history.empty());
}

TEST_F(Redaction, ListKeepsOnlyLongAsciiValuesInOrder) {
  set_redaction_list({"short", "second-value", "caf\xc3\xa9-latte-x", "", "first-value!"});
  EXPECT_EQ(*redaction_list(), (std::vector<std::string>{"second-value", "first-value!"}));
  set_redaction_list({});
  EXPECT_TRUE(redaction_list()->empty());
}

std::vector<std::string> g_wiped;
TEST_F(Redaction, ReplacedListIsWipedWhenItsLastHolderLetsGo) {
  g_wiped.clear();
  test::on_list_wiped = [](const std::vector<std::string>& values) {
    for (const auto& v : values) g_wiped.push_back(v);
  };
  std::vector<std::string> given = {"secret-one-xyz", std::string(300, 'k')};
  set_redaction_list(given);
  SecretList held = redaction_list();
  set_redaction_list({"another-secret"});
  EXPECT_TRUE(g_wiped.empty()) << "still referenced";
  EXPECT_EQ((*held)[0], "secret-one-xyz");
  held.reset();
  test::on_list_wiped = nullptr;
  ASSERT_EQ(g_wiped.size(), 2u);
  for (const auto& v : g_wiped) EXPECT_EQ(v, std::string(v.size(), '\0'));
  EXPECT_EQ(g_wiped[1].size(), 300u);
}

// ---- property tests against the reference ------------------------------------------

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  bool chance(int percent) { return int(pick(100)) < percent; }

  std::string secret(const std::string& alphabet) {
    std::string s;
    std::size_t len = 8 + pick(8);
    for (std::size_t i = 0; i < len; ++i) s += alphabet[pick(alphabet.size())];
    if (chance(8)) s[pick(len)] = '*';
    if (chance(4)) s[1 + pick(len - 1)] = "\r\n\x1b"[pick(3)];
    if (chance(3)) s[0] = "\r\n\x1b"[pick(3)];
    return s;
  }

  std::string interruption() {
    static const char* forms[] = {"\x1b[31m", "\x1b[m", "\x1b[1;2", "\x1b[2~", "\x1b[3@", "\x1b]0;t\x07", "\x1b]2;x\x1b\\", "\x1b]8;;\x1b" "a\x07",
                                  "\x1b" "M", "\x1b", "\x1b[", "\x1b]", "\r\n", "\n", "\r"};
    return forms[pick(std::size(forms))];
  }

  std::string output(const std::vector<std::string>& secrets, const std::string& alphabet) {
    static const char* wide[] = {"\xc3\xa9", "\xe2\x9c\x93", "\xf0\x9f\x98\x80"};
    std::string out;
    std::size_t parts = 3 + pick(8);
    for (std::size_t p = 0; p < parts; ++p) {
      const std::string& s = secrets[pick(secrets.size())];
      switch (pick(8)) {
        case 0:
        case 1: {  // a secret, perhaps cut short, perhaps interrupted
          std::string t = chance(70) ? s : s.substr(0, 1 + pick(s.size()));
          if (chance(40)) t.insert(1 + pick(t.size()), interruption());
          out += t;
          break;
        }
        case 2: out += s.substr(pick(s.size())); break;
        case 3: out += interruption(); break;
        case 4: out += wide[pick(3)]; break;
        case 5: out += std::string("\x1b") + "[]"[pick(2)] + s.substr(pick(s.size())); break;
        default:
          for (std::size_t k = 1 + pick(4); k > 0; --k) out += alphabet[pick(alphabet.size())];
      }
    }
    return out;
  }
};

std::vector<std::size_t> char_boundaries(const std::string& s) {
  std::vector<std::size_t> b;
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) b.push_back(i);
  return b;
}

// Runs one split through both implementations and checks what must hold of any split.
void check_split(const std::vector<std::string>& secrets, const std::string& output, const std::vector<std::size_t>& cuts,
                 bool check_no_whole_secret) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t c : cuts) {
    pieces.push_back(output.substr(from, c - from));
    from = c;
  }
  pieces.push_back(output.substr(from));

  RedactionState st;
  reference::State ref;
  std::string joined;
  for (std::size_t i = 0; i <= pieces.size(); ++i) {
    // More output waits behind most pieces but the last, as during a flood.
    const bool more = i + 1 < pieces.size() && (i + output.size()) % 3 != 0;
    std::string got = i < pieces.size() ? redact_chunk(st, pieces[i], MoreOutput(more)) : redact_finish(st);
    std::string want =
        i < pieces.size() ? reference::redact_chunk(ref, pieces[i], secrets, more) : reference::redact_finish(ref);
    ASSERT_EQ(got, want) << "piece " << i;
    ASSERT_EQ(st.history, ref.history) << "piece " << i;
    ASSERT_EQ(st.pending, ref.pending) << "piece " << i;
    ASSERT_EQ(st.pending_masked, ref.pending_masked) << "piece " << i;
    ASSERT_TRUE(valid_utf8(got)) << "piece " << i;
    joined += got;
  }
  // Nothing is lost, added or moved: each byte is either passed on or masked.
  ASSERT_EQ(joined.size(), output.size());
  for (std::size_t i = 0; i < output.size(); ++i) {
    ASSERT_TRUE(joined[i] == output[i] || (joined[i] == '*' && static_cast<unsigned char>(output[i]) < 0x80)) << i;
  }
  // In one read, what goes out hides exactly what masking each secret alone would hide.
  if (cuts.empty()) {
    std::string hidden(output.size(), ' ');
    for (const auto& s : secrets) {
      const auto alone = run_reference({s}, {output}).out;
      const std::string all = alone[0] + alone[1];
      for (std::size_t i = 0; i < output.size(); ++i)
        if (all[i] != output[i]) hidden[i] = '*';
    }
    for (std::size_t i = 0; i < output.size(); ++i) ASSERT_EQ(joined[i] != output[i], hidden[i] == '*') << i;
  }
  if (!check_no_whole_secret) return;
  for (const auto& s : secrets) {
    if (s.find_first_of("*\r\n\x1b", 1) != std::string::npos || s[0] == '\x1b') continue;
    ASSERT_EQ(joined.find(s), std::string::npos) << "secret shown whole";
  }
}

std::string describe(const std::vector<std::string>& secrets, const std::string& output) {
  auto quote = [](const std::string& s) {
    std::string q;
    for (unsigned char c : s) {
      if (c >= 0x20 && c < 0x7F) q += char(c);
      else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        q += buf;
      }
    }
    return "\"" + q + "\"";
  };
  std::string d = "secrets:";
  for (const auto& s : secrets) d += " " + quote(s);
  return d + "\noutput: " + quote(output);
}

TEST_F(Redaction, MatchesReferenceForEverySplitIntoOneToThreeReads) {
  const std::string alphabets[] = {"ab", "abc-", "Zq7Lm2Xv9Pa4Rt6Yb8Nc", "ab*", "0123456789abcdefghijklmnopqrstuvwxyz"};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generator g(seed);
    const std::string& alphabet = alphabets[seed % std::size(alphabets)];
    std::vector<std::string> secrets;
    for (std::size_t n = 1 + g.pick(4); n > 0; --n) secrets.push_back(g.secret(alphabet));
    set_redaction_list(secrets);
    ASSERT_EQ(*redaction_list(), secrets);
    const std::string output = g.output(secrets, alphabet);
    const bool no_esc = output.find('\x1b') == std::string::npos;
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + describe(secrets, output));

    check_split(secrets, output, {}, no_esc);
    const auto bounds = char_boundaries(output);
    for (std::size_t a = 0; a < bounds.size(); ++a) {
      check_split(secrets, output, {bounds[a]}, no_esc);
      if (HasFatalFailure()) return;
      // Three reads for a share of the cases: all pairs of offsets.
      if (seed % 4 != 0) continue;
      for (std::size_t b = a + 1; b < bounds.size(); ++b) {
        check_split(secrets, output, {bounds[a], bounds[b]}, no_esc);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(Redaction, MatchesReferenceOnManySecretsAndLongOutput) {
  // Many secrets sharing prefixes, output in 32 KiB reads: exercises the filter's
  // collisions.
  Generator g(7);
  std::vector<std::string> secrets;
  for (int i = 0; i < 300; ++i) {
    std::string s = g.secret("abcdefgh*");
    if (i % 3 == 0 && !secrets.empty()) s = secrets[g.pick(secrets.size())].substr(0, 4) + s.substr(4);
    secrets.push_back(s);
  }
  set_redaction_list(secrets);
  const auto kept = *redaction_list();
  std::string output;
  while (output.size() < 120'000) output += g.output(kept, "abcdefgh \r\n");
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < output.size();) {
    std::size_t end = std::min(output.size(), i + 32768);
    while (end < output.size() && (static_cast<unsigned char>(output[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(output.substr(i, end - i));
    i = end;
  }
  const auto want = run_reference(kept, pieces);
  on_each_path([&] { EXPECT_EQ(run_impl(pieces).out, want.out); });
}

TEST_F(Redaction, MatchesReferenceOnLongOutputInReadsOfAnySize) {
  // Long outputs in reads of random sizes, from one secret up to well past the number whose
  // first bytes are compared directly: every block boundary of the vectorised comparisons
  // meets secrets, escape sequences and line breaks somewhere, and secrets cross reads.
  const std::string alphabets[] = {"ab", "Zq7Lm2Xv9Pa4Rt6Yb8Nc", "0123456789abcdefghijklmnopqrstuvwxyz*",
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"};
  const std::size_t counts[] = {1, 2, 5, 20, 70, 150};
  for (unsigned seed = 1; seed <= 48; ++seed) {
    Generator g(seed);
    const std::string& alphabet = alphabets[seed % std::size(alphabets)];
    std::vector<std::string> secrets;
    for (std::size_t n = counts[seed % std::size(counts)]; n > 0; --n) secrets.push_back(g.secret(alphabet));
    set_redaction_list(secrets);
    const std::string filler = alphabet + " \r\n\x1b[0m";
    std::string output;
    while (output.size() < 6000) output += g.output(secrets, filler);
    std::vector<std::size_t> cuts;
    for (std::size_t at = g.pick(40); at < output.size(); at += 1 + g.pick(2000)) {
      while (at < output.size() && (static_cast<unsigned char>(output[at]) & 0xC0) == 0x80) ++at;
      if (at < output.size() && (cuts.empty() || cuts.back() < at)) cuts.push_back(at);
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + describe(secrets, output));
    on_each_path([&] { check_split(secrets, output, cuts, false); });
    if (HasFatalFailure()) return;
  }
}

TEST_F(Redaction, MatchesReferenceWhereOverlappingSecretsMeetEscapeSequences) {
  // Secrets made of bytes that start, end or decide the kind of escape sequences, placed
  // right behind an ESC or inside a sequence's parameters, so that one secret's match runs
  // through a sequence another one's bytes are part of. Later secrets overlap earlier ones,
  // extend them (an earlier one is their prefix) or hold "*". Few secrets (compared by their
  // first pairs) and many (looked up by hash).
  const std::string alphabets[] = {"ab[m]1;\\", "xy[]m;\x07", "Zq7[mLa;"};
  const std::size_t counts[] = {3, 6, 60};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    Generator g(seed);
    const std::string& alphabet = alphabets[seed % std::size(alphabets)];
    std::vector<std::string> secrets;
    for (std::size_t n = counts[seed % std::size(counts)]; n > 0; --n) {
      std::string t = g.secret(alphabet);
      if (!secrets.empty() && g.chance(50)) {
        const std::string& e = secrets[g.pick(secrets.size())];
        switch (g.pick(3)) {
          case 0: t = e + t.substr(0, 1 + g.pick(4)); break;                           // extends e
          case 1: t = e.substr(e.size() - 4 - g.pick(e.size() - 4)) + t; break;        // overlaps e's end
          default: t = stars(4 + g.pick(4)) + t.substr(0, 4);                            // holds "*"
        }
      }
      secrets.push_back(t);
    }
    set_redaction_list(secrets);
    const auto kept = *redaction_list();
    if (kept.empty()) continue;
    static const char* fronts[] = {"\x1b", "\x1b[", "\x1b[1;", "\x1b[1;22;", "\x1b]0;", "\x1b]0;title", "\x1b]0;t\x1b", "x\r\n", ""};
    std::string output;
    while (output.size() < 3000) {
      const std::string& t = kept[g.pick(kept.size())];
      // Often the start of another secret in front, its rest behind: it reads through the
      // sequence, so it matches or not depending on where the sequence ends.
      const std::string& u = kept[g.pick(kept.size())];
      const std::size_t cut = g.chance(60) ? 1 + g.pick(3) : 0;
      output += u.substr(0, cut);
      output += fronts[g.pick(std::size(fronts))];
      output += g.chance(80) ? t : t.substr(0, 1 + g.pick(t.size()));
      if (cut > 0) output += u.substr(cut);
      if (g.chance(30)) output += g.output(kept, alphabet);
    }
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1 + g.pick(300); at < output.size(); at += 1 + g.pick(900)) {
      while (at < output.size() && (static_cast<unsigned char>(output[at]) & 0xC0) == 0x80) ++at;
      if (at < output.size() && (cuts.empty() || cuts.back() < at)) cuts.push_back(at);
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + describe(kept, output));
    on_each_path([&] {
      check_split(kept, output, {}, false);
      if (::testing::Test::HasFatalFailure()) return;
      check_split(kept, output, cuts, false);
    });
    if (HasFatalFailure()) return;
  }
}

TEST_F(Redaction, MatchesReferenceWhereASecretRunsFromTheHistoryThroughLongSequences) {
  // The start of a secret already passed on (1 to 3 bytes, too few to hold back), the rest
  // in the next read behind a long escape sequence, many line breaks or many parameters,
  // some shorter and some longer than what is joined to the history for the lookup. Some
  // secrets hold "*".
  const std::string gaps[] = {"\x1b]0;" + rep('t', 40) + "\x07", "\x1b]0;" + rep('t', 600) + "\x07",
                              "\x1b]2;" + rep('u', 1500) + "\x1b\\", "\x1b[" + std::string(700, '1') + "m",
                              [] { std::string g; for (int i = 0; i < 400; ++i) g += "\r\n"; return g; }(),
                              "\x1b]0;" + rep('v', 900)};  // not ended in this read
  const std::size_t counts[] = {1, 3, 70};
  for (unsigned seed = 1; seed <= 36; ++seed) {
    Generator g(seed);
    const std::string alphabet = seed % 2 ? "Zq7Lm2Xv9Pa4Rt6Yb8Nc" : "ab*";
    std::vector<std::string> secrets;
    for (std::size_t n = counts[seed % 3]; n > 0; --n) secrets.push_back(g.secret(alphabet));
    set_redaction_list(secrets);
    const std::string& s = secrets[g.pick(std::min<std::size_t>(secrets.size(), 3))];
    const std::size_t cut = 1 + g.pick(3);
    std::string output = g.output(secrets, alphabet) + s.substr(0, cut);
    const std::size_t seam = output.size();
    output += gaps[seed % std::size(gaps)];
    output += seed % 5 == 0 ? s.substr(cut, 2) + "!" : s.substr(cut);
    output += g.output(secrets, alphabet);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + describe(secrets, output));
    check_split(secrets, output, {seam}, false);
    if (HasFatalFailure()) return;
    check_split(secrets, output, {seam, seam + 1 + g.pick(output.size() - seam - 1)}, false);
    if (HasFatalFailure()) return;
  }
}

TEST_F(Redaction, MatchesReferenceWhereColourSequencesFollowASecretsFirstByte) {
  // A secret's first byte, perhaps a line end, then a colour sequence with digits or other
  // parameter bytes (or one that only looks like one: a byte ends it early, or a byte is
  // no parameter byte), then the rest of the secret, its second byte alone or another byte,
  // in long reads: the scans rule positions out by the byte after common colour sequences,
  // and must keep every one an attempt could continue through.
  const std::string sequences[] = {"\x1b[0m",     "\x1b[32m",  "\x1b[01;34m", "\x1b[m",       "\x1b[123m",
                                   "\x1b[1;2m",    "\x1b[01;345m", "\x1b[0K",  "\x1b[01;34K", "\x1b[0;m",
                                   "\x1b]0m\x07",  "\x1b[0",    "\x1b[?m",    "\x1b[<5m",     "\x1b[1:2;3<m",
                                   "\x1b[/m",      "\x1b[@m",   "\x1b[1@;2m",  "\x1b[@",       "\x1b[1@"};
  const std::string breaks[] = {"", "", "\r", "\n", "\r\n", "\t", "\r\n\r"};
  const std::size_t counts[] = {1, 3, 8};
  for (unsigned seed = 1; seed <= 36; ++seed) {
    Generator g(seed);
    const std::string alphabet = seed % 2 ? "Zq7Lm2Xv9Pa4Rt6Yb8Nc" : "abc ";
    std::vector<std::string> secrets;
    for (std::size_t n = counts[seed % 3]; n > 0; --n) {
      // Half with "m" second, the final byte of most colour sequences.
      std::string s = (seed % 6 < 3 ? "sk" : "sm") + g.secret(alphabet).substr(2);
      if (seed % 4 == 0 && !secrets.empty()) s[1] = alphabet[g.pick(alphabet.size())];
      secrets.push_back(s);
    }
    set_redaction_list(secrets);
    std::string output;
    while (output.size() < 4000) {
      const std::string& s = secrets[g.pick(secrets.size())];
      for (std::size_t k = g.pick(40); k > 0; --k) output += alphabet[g.pick(alphabet.size())];
      output += s[0] + breaks[g.pick(std::size(breaks))] + sequences[g.pick(std::size(sequences))];
      if (g.chance(30)) output += sequences[g.pick(std::size(sequences))];
      switch (g.pick(5)) {
        case 0:
        case 1: output += s.substr(1); break;
        case 2: output += s[1]; break;
        case 3: output += "\r\n"; break;
        default: output += alphabet[g.pick(alphabet.size())];
      }
    }
    std::vector<std::size_t> cuts;
    for (std::size_t at = g.pick(200); at < output.size(); at += 1 + g.pick(1500)) cuts.push_back(at);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + describe(secrets, output));
    check_split(secrets, output, {}, false);
    if (HasFatalFailure()) return;
    check_split(secrets, output, cuts, false);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace qv
