/*
 * Converts the vault's records to and from text: strict base64, a JSON reader made for a few fixed
 * record shapes, and a compact JSON writer. The read functions drive a Reader, whose record and
 * sequence call back into small lambdas that store each field, and then demand the end of the
 * text. Failures come back as a message in the variant instead of an exception, with line and
 * column for JSON. The writer emits fields under the names the reader expects, so a change to a
 * record has to be made on both sides.
 */
#include "vault/codec.hpp"
#include "explorer/utf8.hpp"

#include <bitset>
#include <charconv>
#include <initializer_list>

namespace qv::vault {

// ---- base64 -----------------------------------------------------------------------------

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives a symbol's six-bit value, or -1 for other bytes. '=' is among those, so base64_decode has
// to test for padding before it calls this.
int symbol(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The byte is printed as its decimal value, since it may not be printable: a line break appears as
// 10.
std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(const unsigned char* data, std::size_t len) {
  std::string out;
  // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((len + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    // Three bytes form one 24-bit number that is cut into four six-bit indexes, highest first. The
    // bytes 77, 97, 110 give the indexes 19, 22, 5, 46, that is "TWFu".
    std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (len - i == 1) {
    // Eight bits fill one symbol and two bits of the next. The other four bits stay zero, which
    // base64_decode insists on.
    std::uint32_t n = std::uint32_t(data[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (len - i == 2) {
    std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::variant<std::vector<unsigned char>, std::string> base64_decode(std::string_view in) {
  const std::size_t n = in.size();
  const std::size_t rem = n % 4;
  // A single stray character at the end (a line break, say) is reported as such rather
  // than as a bad length.
  if (rem == 1) {
    // n is at least 1 here because the remainder is 1, so n - 1 is a valid index. '=' is left to
    // the checks further down.
    unsigned char last = static_cast<unsigned char>(in[n - 1]);
    if (last != '=' && symbol(last) < 0) return invalid_symbol(n - 1, last);
  }
  // Every quad but the last, which may carry padding.
  const std::size_t body = rem == 0 ? (n >= 4 ? n - 4 : 0) : n - rem;
  std::vector<unsigned char> out;
  out.reserve(n / 4 * 3 + 3);
  // The final group is held back even when it is complete: 8 characters give a body of 4, 6 also
  // give 4, and 3 give 0. Padding is therefore an invalid symbol anywhere in this loop.
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t acc = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(in[i + k]);
      int s = symbol(c);
      if (s < 0) return invalid_symbol(i + k, c);
      acc = (acc << 6) | static_cast<std::uint32_t>(s);
    }
    // The casts keep the low eight bits, so each shift yields one byte of the 24-bit group.
    out.push_back(static_cast<unsigned char>(acc >> 16));
    out.push_back(static_cast<unsigned char>(acc >> 8));
    out.push_back(static_cast<unsigned char>(acc));
  }
  // The last, possibly partial or padded, group.
  std::size_t morsels = 0, padding = 0, first_pad = 0;
  unsigned char last_symbol = 0;
  std::uint32_t m[4] = {0, 0, 0, 0};
  // At most four characters remain after body, so morsels cannot run past the end of m.
  for (std::size_t li = 0; body + li < n; ++li) {
    unsigned char c = static_cast<unsigned char>(in[body + li]);
    if (c == '=') {
      // One byte needs two symbols, so padding in the first two places of the group can never be
      // right.
      if (li < 2) return invalid_symbol(body + li, c);
      if (padding == 0) first_pad = li;
      ++padding;
      continue;
    }
    // A symbol after padding makes the padding the mistake, so the error names the first '=' and
    // not the character that follows it.
    if (padding > 0) return invalid_symbol(body + first_pad, '=');
    int s = symbol(c);
    if (s < 0) return invalid_symbol(body + li, c);
    last_symbol = c;
    m[morsels++] = static_cast<std::uint32_t>(s);
  }
  // A lone symbol carries six bits, less than a byte: "TWFuT" is reported with length 5. Empty
  // input passes this test and the next and returns an empty vector.
  if (n != 0 && morsels < 2) return "Invalid input length: " + std::to_string(body + morsels);
  // Padding is required, not optional: "TQ" has two symbols and no '=', so it is refused, while
  // "TQ==" adds up to 4.
  if ((padding + morsels) % 4 != 0) return std::string("Invalid padding");
  if (n == 0) return out;
  // Two, three and four symbols carry 1, 2 and 3 whole bytes; the division drops the spare bits.
  const std::size_t bytes = morsels * 6 / 8;
  // The symbols are packed against the top of the 32-bit word, so the first byte lies in bits 24
  // to 31 however many symbols there are.
  const std::uint32_t num = (m[0] << 26) | (m[1] << 20) | (m[2] << 14) | (m[3] << 8);
  // The mask covers what lies below the whole bytes, and a bit set there would be lost. "TR==" has
  // one byte and R is 17, binary 010001; its lowest bit falls under the mask, so the result is
  // "Invalid last symbol 82, offset 1." This leaves one accepted spelling for each byte sequence.
  const std::uint32_t mask = ~std::uint32_t(0) >> (bytes * 8);
  if (num & mask) {
    return "Invalid last symbol " + std::to_string(last_symbol) + ", offset " + std::to_string(body + morsels - 1) + ".";
  }
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>(num >> (24 - 8 * k)));
  return out;
}

// ---- strict JSON reader -----------------------------------------------------------------

namespace {

// Bounds the nesting of arrays and objects, and with it the recursion of skip_value on hostile or
// damaged input.
constexpr int kMaxDepth = 128;

// A cursor over JSON text that reads values straight into the caller's variables, without building
// a tree. A method that returns false has recorded its message and position, and callers must stop
// at once: a further failure would overwrite both. The open-container count is not restored after
// a failure, so a Reader cannot be used again then.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::string error() const {
    std::size_t line = 1, col = 0;
    for (std::size_t k = 0; k < err_pos_ && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    return err_ + " at line " + std::to_string(line) + " column " + std::to_string(col);
  }

  // The position is the cursor, so many callers step over the offending byte first in order that
  // the column includes it.
  bool fail(std::string msg) { return fail_at(std::move(msg), i_); }
  bool fail_at(std::string msg, std::size_t pos) {
    err_ = std::move(msg);
    err_pos_ = pos;
    return false;
  }

  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Bytes come back as 0 to 255 and the end as -1, so a byte of 0xFF cannot be mistaken for the
  // end.
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  bool at_end() const { return i_ >= s_.size(); }

  bool end_of_document() {
    ws();
    // The cursor stands on the extra character, and adding 1 makes the column count it.
    return at_end() ? true : fail_at("trailing characters", i_ + 1);
  }

  // ---- scalars --------------------------------------------------------------------------

  // Reads a string into `out` (null: only checks it). `out` is reserved to the raw length
  // first, so it is written in place and never leaves a partial copy behind.
  bool string(std::string* out) {
    ++i_;  // the opening quote
    if (out) {
      std::size_t j = i_;
      while (j < s_.size() && s_[j] != '"') j += (s_[j] == '\\') ? 2 : 1;
      out->clear();
      out->reserve(std::min(j, s_.size()) - i_);
    }
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) {
        ++i_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (c < 0x80) {
        if (out) out->push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      // Bytes from 0x80 up are checked as a whole sequence and copied unchanged, so out receives
      // valid UTF-8.
      std::size_t len = utf8_sequence_length(i_);
      if (len == 0) {
        ++i_;
        return fail("invalid unicode code point");
      }
      if (out) out->append(s_.data() + i_, len);
      i_ += len;
    }
  }

  bool boolean(bool& out) {
    ws();
    int c = peek();
    if (c == 't' || c == 'f') {
      const char* word = c == 't' ? "true" : "false";
      if (!ident(word)) return false;
      out = c == 't';
      return true;
    }
    return invalid_type("a boolean");
  }

  bool text(std::string& out) {
    ws();
    if (peek() == '"') return string(&out);
    return invalid_type("a string");
  }

  // A non-negative whole number no larger than `max`.
  bool unsigned_int(std::uint64_t max, const char* expected, std::uint64_t& out) {
    ws();
    int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) return invalid_type(expected);
    Number num;
    if (!number(num)) return false;
    if (num.is_float) return fail(std::string("invalid type: floating point, expected ") + expected);
    if (num.negative) return fail(std::string("invalid value: integer, expected ") + expected);
    // This has to come before value is used, because an overflowing number leaves a meaningless
    // value behind.
    if (num.overflow) return fail(std::string("invalid type: floating point, expected ") + expected);
    if (num.value > max) return fail(std::string("invalid value: integer, expected ") + expected);
    out = num.value;
    return true;
  }

  // ---- records --------------------------------------------------------------------------

  // Reads a record given as an object (keys in any order, unknown keys skipped) or as an
  // array of its values in field order. `field(i)` reads the value of field i. When
  // `last_optional`, the last field may be missing in both forms.
  template <typename Field>
  bool record(const char* name, std::initializer_list<const char*> fields, bool last_optional, Field&& field) {
    ws();
    // seen has eight bits, so a record may have at most eight fields; VaultEntry, with six, is the
    // largest here.
    const std::size_t count = fields.size();
    const char* const* f = fields.begin();
    int c = peek();
    if (c == '{') {
      // The count goes up on entry and down again after the closing bracket, so siblings do not
      // add to the depth, only nesting does.
      if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
      ++i_;
      std::bitset<8> seen;
      ws();
      if (peek() == '}') {
        ++i_;
      } else {
        for (;;) {
          ws();
          if (peek() != '"') return fail(at_end() ? "EOF while parsing an object" : "key must be a string");
          std::string key;
          if (!string(&key)) return false;
          // Kept so that a duplicate is reported right behind the key, not behind the colon or the
          // blanks after it.
          const std::size_t after_key = i_;
          ws();
          if (peek() != ':') return fail(at_end() ? "EOF while parsing an object" : "expected `:`");
          ++i_;
          // idx stays at count for a name the record does not know, and its value is then skipped.
          // Unknown keys are not checked for duplicates.
          std::size_t idx = count;
          for (std::size_t k = 0; k < count; ++k)
            if (key == f[k]) idx = k;
          if (idx < count) {
            if (seen[idx]) return fail_at(std::string("duplicate field `") + f[idx] + "`", after_key);
            // Marked before the value is read; a failed read ends the whole parse, so the mark
            // cannot be left wrong.
            seen[idx] = true;
            if (!field(idx)) return false;
          } else if (!skip_value(depth_)) {
            return false;
          }
          ws();
          int d = peek();
          if (d == ',') {
            ++i_;
            ws();
            if (peek() == '}') return fail("trailing comma");
            continue;
          }
          if (d == '}') {
            ++i_;
            break;
          }
          return fail(d < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
        }
      }
      --depth_;
      // Checked once the object is closed, because keys may come in any order. The first missing
      // field in declared order is the one named.
      for (std::size_t k = 0; k < count; ++k) {
        if (seen[k] || (last_optional && k == count - 1)) continue;
        return fail(std::string("missing field `") + f[k] + "`");
      }
      return true;
    }
    if (c == '[') {
      if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
      ++i_;
      // The position selects the field here, so the order of the names given to record is part of
      // the accepted format.
      for (std::size_t k = 0; k < count; ++k) {
        ws();
        if (k > 0) {
          int d = peek();
          if (d == ',') {
            ++i_;
            ws();
            if (peek() == ']') return fail("trailing comma");
          } else if (d != ']') {
            return fail(d < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
          }
        }
        if (peek() == ']') {
          ++i_;
          // For VaultData, [[]] ends at k = 1 and is accepted without a pin, while [] ends at k =
          // 0 and is refused as too short.
          if (last_optional && k == count - 1) {
            --depth_;
            return true;
          }
          return fail("invalid length " + std::to_string(k) + ", expected struct " + name + " with " +
                      std::to_string(count) + " elements");
        }
        if (!field(k)) return false;
      }
      // The fields are used up, so only the closing bracket may follow. A comma is looked at
      // further to tell a trailing comma from a surplus value.
      ws();
      int d = peek();
      if (d == ']') {
        ++i_;
        --depth_;
        return true;
      }
      if (d == ',') {
        ++i_;
        ws();
        return fail(peek() == ']' ? "trailing comma" : "trailing characters");
      }
      return fail(d < 0 ? "EOF while parsing a list" : "trailing characters");
    }
    return invalid_type(std::string("struct ") + name);
  }

  // An array whose items `item()` reads, one after the other; null is refused.
  template <typename Item>
  bool sequence(Item&& item) {
    ws();
    if (peek() != '[') return invalid_type("a sequence");
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    ++i_;
    ws();
    if (peek() == ']') {
      ++i_;
      --depth_;
      return true;
    }
    for (;;) {
      if (!item()) return false;
      ws();
      int d = peek();
      if (d == ',') {
        ++i_;
        ws();
        if (peek() == ']') return fail("trailing comma");
        continue;
      }
      if (d == ']') {
        ++i_;
        --depth_;
        return true;
      }
      return fail(d < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
    }
  }

  // True and consumes `null` when it comes next.
  bool take_null(bool& was_null) {
    // The return value tells whether reading may go on, was_null whether a null was there. Text
    // that starts with n but is not null fails, since no other JSON value begins that way.
    ws();
    was_null = false;
    if (peek() != 'n') return true;
    if (!ident("null")) return false;
    was_null = true;
    return true;
  }

 private:
  // The parts of a number that unsigned_int and invalid_type need to judge it. The digits of
  // fractions and exponents are checked but not kept.
  struct Number {
    bool negative = false, is_float = false, overflow = false;
    std::uint64_t value = 0;
  };

  bool ident(const char* word) {
    for (const char* w = word; *w; ++w) {
      if (at_end()) return fail("EOF while parsing a value");
      // The wrong byte is consumed before failing, so "trux" is reported at column 4 when it opens
      // the text.
      if (s_[i_] != *w) {
        ++i_;
        return fail("expected ident");
      }
      ++i_;
    }
    return true;
  }

  bool number(Number& n) {
    if (peek() == '-') {
      n.negative = true;
      ++i_;
    }
    int c = peek();
    if (c < '0' || c > '9') {
      if (c >= 0) ++i_;
      return fail(c < 0 ? "EOF while parsing a value" : "invalid number");
    }
    // A leading zero has to stand alone before a fraction or exponent: 0 and 0.5 are numbers, 01
    // is refused.
    if (c == '0') {
      ++i_;
      int d = peek();
      if (d >= '0' && d <= '9') {
        ++i_;
        return fail("invalid number");
      }
    } else {
      while (peek() >= '0' && peek() <= '9') {
        unsigned digit = static_cast<unsigned>(peek() - '0');
        // Tests before multiplying, so the arithmetic cannot wrap. With 1844674407370955161 read
        // so far, a 5 still fits and gives the 64-bit maximum, while a 6 sets overflow. Digits are
        // consumed to the end in both cases.
        if (n.value > (UINT64_MAX - digit) / 10) n.overflow = true;
        else n.value = n.value * 10 + digit;
        ++i_;
      }
    }
    if (peek() == '.') {
      n.is_float = true;
      ++i_;
      if (!(peek() >= '0' && peek() <= '9')) {
        if (!at_end()) ++i_;
        return fail(at_end() ? "EOF while parsing a value" : "invalid number");
      }
      while (peek() >= '0' && peek() <= '9') ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      // The form decides, not the value: 1e2 counts as floating point although it is whole, and
      // unsigned_int refuses it.
      n.is_float = true;
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!(peek() >= '0' && peek() <= '9')) {
        if (!at_end()) ++i_;
        return fail(at_end() ? "EOF while parsing a value" : "invalid number");
      }
      while (peek() >= '0' && peek() <= '9') ++i_;
    }
    // "-0" is read as a floating-point zero, like any negative zero.
    if (n.negative && n.value == 0 && !n.overflow) n.is_float = true;
    return true;
  }

  // Length of the valid UTF-8 sequence at `k` (0: not valid).
  std::size_t utf8_sequence_length(std::size_t k) const {
    // Past the end this gives 0x100, which is no byte value, so a sequence cut off by the end of
    // the text fails without a separate length check.
    auto b = [&](std::size_t o) -> unsigned { return k + o < s_.size() ? static_cast<unsigned char>(s_[k + o]) : 0x100; };
    unsigned c = b(0);
    auto cont = [&](std::size_t o) { return (b(o) & 0xC0) == 0x80 && b(o) < 0x100; };
    // Two-byte sequences start at 0xC2 because 0xC0 and 0xC1 could only encode ASCII in an
    // overlong form.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
      if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogates
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      // After 0xF0 a lower second byte would be overlong; after 0xF4 a higher one would pass
      // U+10FFFF, the last code point.
      if (c == 0xF0 && b(1) < 0x90) return 0;
      if (c == 0xF4 && b(1) >= 0x90) return 0;
      return 4;
    }
    return 0;
  }

  // Reads exactly four digits of either case, highest first: 00e9 becomes 0xE9. A wrong digit is
  // already consumed when the error is recorded.
  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      char c = s_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail("invalid escape");
    }
    return true;
  }

  bool escape(std::string* out) {
    ++i_;  // the backslash
    if (at_end()) return fail("EOF while parsing a string");
    char c = s_[i_++];
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        // A trailing surrogate is accepted only as the second half of a pair, which the branch
        // below reads itself; one that comes first stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
            return fail(at_end() ? "EOF while parsing a string" : "lone leading surrogate in hex escape");
          }
          i_ += 2;
          std::uint32_t lo = 0;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        // Surrogates have been combined or refused by now, so cp is a code point that UTF-8 can
        // encode. Without out the escape has still been checked in full.
        if (out) fsx::append_utf8(*out, static_cast<char32_t>(cp));
        return true;
      }
      default: return fail("invalid escape");
    }
    if (out) out->push_back(plain);
    return true;
  }

  // Names the kind of value that stands here, consuming scalars, and refuses it.
  bool invalid_type(const std::string& expected) {
    // Returns false on each path. A scalar is read through first, so the column lies behind it and
    // a malformed one reports its own error instead of a type mismatch. Arrays and objects are
    // named by their opening bracket alone and are not read.
    int c = peek();
    std::string kind;
    if (c == '"') {
      if (!string(nullptr)) return false;
      kind = "string";
    } else if (c == 't' || c == 'f') {
      if (!ident(c == 't' ? "true" : "false")) return false;
      kind = "boolean";
    } else if (c == 'n') {
      if (!ident("null")) return false;
      kind = "null";
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      if (!number(n)) return false;
      kind = (n.is_float || n.overflow) ? "floating point" : "integer";
    } else if (c == '[') {
      kind = "sequence";
    } else if (c == '{') {
      kind = "map";
    } else if (c < 0) {
      return fail("EOF while parsing a value");
    } else {
      ++i_;
      return fail("expected value");
    }
    return fail("invalid type: " + kind + ", expected " + expected);
  }

  // Skips one value of any kind (keys the record does not know).
  bool skip_value(int depth) {
    ws();
    int c = peek();
    if (c == '"') return string(nullptr);
    if (c == 't') return ident("true");
    if (c == 'f') return ident("false");
    if (c == 'n') return ident("null");
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      return number(n);
    }
    if (c == '[' || c == '{') {
      // depth counts the containers already open around this value. At 128 another bracket is
      // refused before the recursion goes deeper.
      if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
      const bool object = c == '{';
      const char close = object ? '}' : ']';
      ++i_;
      ws();
      // An empty container is settled here, because the loop below expects a value, or a key, at
      // its start.
      if (peek() == close) {
        ++i_;
        return true;
      }
      for (;;) {
        ws();
        if (object) {
          if (peek() != '"') return fail(at_end() ? "EOF while parsing an object" : "key must be a string");
          if (!string(nullptr)) return false;
          ws();
          if (peek() != ':') return fail(at_end() ? "EOF while parsing an object" : "expected `:`");
          ++i_;
        }
        if (!skip_value(depth + 1)) return false;
        ws();
        int d = peek();
        if (d == ',') {
          ++i_;
          ws();
          if (peek() == close) return fail("trailing comma");
          continue;
        }
        if (d == close) {
          ++i_;
          return true;
        }
        if (d < 0) return fail(object ? "EOF while parsing an object" : "EOF while parsing a list");
        return fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
      }
    }
    if (c < 0) return fail("EOF while parsing a value");
    ++i_;
    return fail("expected value");
  }

  // A view, not a copy: the caller's text must outlive the Reader.
  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::string err_;
  std::size_t err_pos_ = 0;
};

bool read_entry(Reader& r, VaultEntry& e) {
  // The case numbers follow the order of the names in the list, so a new field must be added to
  // both. The false makes created_at, the last one, required as well.
  return r.record("VaultEntry", {"id", "name", "env", "value", "inject", "created_at"}, false, [&](std::size_t k) {
    switch (k) {
      case 0: return r.text(e.id);
      case 1: return r.text(e.name);
      case 2: return r.text(e.env);
      case 3: return r.text(e.value);
      case 4: return r.boolean(e.inject);
      default: return r.unsigned_int(UINT64_MAX, "u64", e.created_at);
    }
  });
}

bool read_pin(Reader& r, PinConfig& p) {
  return r.record("PinConfig", {"hash", "failed", "locked_until"}, false, [&](std::size_t k) {
    std::uint64_t n = 0;
    switch (k) {
      case 0: return r.text(p.hash);
      case 1:
        // Read as 64 bits into n and limited to the 32-bit range, so the cast below keeps the
        // value.
        if (!r.unsigned_int(UINT32_MAX, "u32", n)) return false;
        p.failed = static_cast<std::uint32_t>(n);
        return true;
      default: return r.unsigned_int(UINT64_MAX, "u64", p.locked_until);
    }
  });
}

}  // namespace

std::variant<SealedFile, std::string> read_sealed_file(std::string_view json) {
  Reader r(json);
  SealedFile f;
  bool ok = r.record("SealedFile", {"v", "nonce", "data"}, false, [&](std::size_t k) {
    std::uint64_t n = 0;
    switch (k) {
      case 0:
        // The number is bounded but not judged, so a caller has to decide which values of v it
        // accepts. nonce and data likewise stay text and are not decoded here.
        if (!r.unsigned_int(UINT32_MAX, "u32", n)) return false;
        f.v = static_cast<std::uint32_t>(n);
        return true;
      case 1: return r.text(f.nonce);
      default: return r.text(f.data);
    }
  });
  // Without this, further text after a complete record would go unnoticed.
  if (ok) ok = r.end_of_document();
  if (!ok) return r.error();
  return f;
}

std::variant<VaultData, std::string> read_vault_data(std::string_view json) {
  Reader r(json);
  VaultData d;
  // The true lets pin be absent, which leaves d.pin empty, the same result as an explicit null.
  bool ok = r.record("VaultData", {"entries", "pin"}, true, [&](std::size_t k) {
    if (k == 0) {
      return r.sequence([&] {
        // The entry joins the list before it is read, so after a failure halfway its text is
        // already in d and goes to drop_vault_data with the rest.
        d.entries.emplace_back();
        return read_entry(r, d.entries.back());
      });
    }
    bool was_null = false;
    if (!r.take_null(was_null)) return false;
    if (was_null) {
      d.pin.reset();
      return true;
    }
    PinConfig p;
    if (!read_pin(r, p)) return false;
    d.pin = std::move(p);
    return true;
  });
  if (ok) ok = r.end_of_document();
  if (!ok) {
    // The partly filled data is handed over before returning; the error text comes from the Reader
    // and does not need d.
    drop_vault_data(std::move(d));
    return r.error();
  }
  return d;
}

// ---- compact JSON writer ----------------------------------------------------------------

namespace {

// Writes through `put`, which either counts or stores, so that the output can be sized
// exactly before it is written.
template <typename Put>
void put_string(Put& put, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  put('"');
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': put('\\'), put('"'); break;
      case '\\': put('\\'), put('\\'); break;
      case '\b': put('\\'), put('b'); break;
      case '\f': put('\\'), put('f'); break;
      case '\n': put('\\'), put('n'); break;
      case '\r': put('\\'), put('r'); break;
      case '\t': put('\\'), put('t'); break;
      default:
        if (c < 0x20) {
          put('\\'), put('u'), put('0'), put('0'), put(kHex[c >> 4]), put(kHex[c & 15]);
        } else {
          put(ch);
        }
    }
  }
  put('"');
}

template <typename Put>
void put_raw(Put& put, std::string_view s) {
  for (char c : s) put(c);
}

template <typename Put>
void put_uint(Put& put, std::uint64_t n) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  put_raw(put, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

template <typename Put>
void put_vault_data(Put& put, const VaultData& d) {
  // Output depends on d alone, which write_vault_data relies on when it runs this twice and
  // expects the same length.
  put_raw(put, "{\"entries\":[");
  bool first = true;
  for (const auto& e : d.entries) {
    if (!first) put(',');
    first = false;
    put_raw(put, "{\"id\":");
    put_string(put, e.id);
    put_raw(put, ",\"name\":");
    put_string(put, e.name);
    put_raw(put, ",\"env\":");
    put_string(put, e.env);
    put_raw(put, ",\"value\":");
    put_string(put, e.value);
    put_raw(put, e.inject ? ",\"inject\":true" : ",\"inject\":false");
    put_raw(put, ",\"created_at\":");
    put_uint(put, e.created_at);
    put('}');
  }
  put_raw(put, "],\"pin\":");
  if (!d.pin) {
    // An absent pin is written as null, which read_vault_data turns back into an empty one.
    put_raw(put, "null");
  } else {
    put_raw(put, "{\"hash\":");
    put_string(put, d.pin->hash);
    put_raw(put, ",\"failed\":");
    put_uint(put, d.pin->failed);
    put_raw(put, ",\"locked_until\":");
    put_uint(put, d.pin->locked_until);
    put('}');
  }
  put('}');
}

}  // namespace

std::string write_vault_data(const VaultData& d) {
  std::size_t size = 0;
  // The first pass counts and the second stores. With the exact size reserved, push_back does not
  // have to reallocate, so no outgrown buffer with entry values is left in freed memory.
  auto count = [&](char) { ++size; };
  put_vault_data(count, d);
  std::string out;
  out.reserve(size);
  auto store = [&](char c) { out.push_back(c); };
  put_vault_data(store, d);
  return out;
}

std::string write_sealed_file(const SealedFile& f) {
  std::string out;
  // One pass is enough here: the string may grow as it goes, at the price of some copying.
  // read_sealed_file accepts the result.
  auto store = [&](char c) { out.push_back(c); };
  put_raw(store, "{\"v\":");
  put_uint(store, f.v);
  put_raw(store, ",\"nonce\":");
  put_string(store, f.nonce);
  put_raw(store, ",\"data\":");
  put_string(store, f.data);
  store('}');
  return out;
}

}  // namespace qv::vault
