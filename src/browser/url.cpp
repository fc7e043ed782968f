#include "browser/url.hpp"
#include "explorer/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uidna.h>

namespace qv::browser {

namespace {

using CodePoints = std::u32string;

// ---- UTF-8 ------------------------------------------------------------------------------

CodePoints decode_utf8(std::string_view s) {
  // Bad input does not stop the decoding: a broken, overlong, surrogate or out-of-range sequence
  // becomes U+FFFD, so the result holds valid code points alone.
  CodePoints out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    int extra = 0;
    char32_t min = 0;
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // `min` is the smallest value that needs this many bytes. C0 80 decodes to 0, which is below
      // 0x80, and is refused as overlong.
      cp = c & 0x1F, extra = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3, min = 0x10000;
    } else {
      // A stray continuation byte, or a byte from F8 up, cannot begin a sequence, so it is
      // replaced alone and decoding resumes at the next byte.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // A complete but disallowed sequence is skipped whole. A broken one ends at j, which may be
      // the start of the next character: in E2 82 41 the first two bytes give one U+FFFD and 41 is
      // still read as 'A'.
      i = ok ? j : i + 1;
      if (!ok) {
        // Skip the continuation bytes that belong to the broken sequence.
        while (i < s.size() && i < j && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      }
      continue;
    }
    out.push_back(cp);
    i = j;
  }
  return out;
}

std::string encode_utf8(const CodePoints& cps) {
  std::string out;
  for (char32_t c : cps) fsx::append_utf8(out, c);
  return out;
}

// ---- character classes ------------------------------------------------------------------

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// The caller must have checked is_hex first. Folding the case lets 'B' and 'b' both give 11.
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(lower(c) - 'a' + 10);
}

// Path and SpecialQuery contain Query, and Userinfo contains Path. Fragment stands apart: it has
// the backtick but lets '#' through.
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(char32_t c, Set set) {
  // Controls, DEL and everything beyond ASCII belong to every set, which leaves printable ASCII to
  // the switch. '%' is in none of them, so escapes that the input already holds are not encoded
  // twice.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0:
      return false;
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery:
      return in_set(c, Set::Query) || c == '\'';
    case Set::Path:
      return in_set(c, Set::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::Userinfo:
      return in_set(c, Set::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void percent_encode(std::string& out, char32_t c, Set set) {
  if (!in_set(c, set)) {
    // What gets here lies between 0x20 and 0x7E, so the cast to char loses nothing.
    out.push_back(static_cast<char>(c));
    return;
  }
  // The escapes stand for UTF-8 bytes, not code points: U+00E9 is C3 A9 and comes out as %C3%A9.
  std::string bytes;
  fsx::append_utf8(bytes, c);
  static const char* kHex = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
}

// A '%' without two hex digits after it is copied as it stands. The output is not scanned again,
// so "%2541" gives "%41" and not "A".
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(static_cast<unsigned char>(s[i + 1])) &&
        is_hex(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(s[i + 2]))));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool forbidden_host(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// '%' is refused here but not by forbidden_host: a domain has been percent-decoded by the time it
// is checked, while an opaque host keeps its escapes.
bool forbidden_domain(char32_t c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// ---- schemes ----------------------------------------------------------------------------

bool is_special(const std::string& scheme) {
  // The comparison is case-sensitive and relies on the Scheme state having lower-cased the text.
  // For these schemes the parser also takes a backslash for a slash and reads the host as a
  // domain.
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// -1 means that the scheme has no default. It cannot equal a parsed port, so such a scheme keeps
// whatever port was given.
int default_port(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// ---- hosts ------------------------------------------------------------------------------

struct Host {
  // `kind` tells which of the fields below counts. A default Host is a domain with empty text,
  // which the parser uses as the empty host of file URLs.
  enum class Kind { Domain, Ipv4, Ipv6, Opaque } kind = Kind::Domain;
  std::string text;  // domain or opaque host
  std::uint32_t v4 = 0;
  std::array<std::uint16_t, 8> v6{};
};

using HostResult = std::variant<Host, UrlError>;

// Gives at least one part even for empty text, so callers may use back() unchecked. A trailing dot
// yields an empty last part. The parts are views into `s` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// A number of an IPv4 part (decimal, 0x hexadecimal or 0 octal); values beyond 2^32 are
// kept saturated, which the caller refuses anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // "0x" with nothing behind it counts as zero. A lone "0" does not come this way, as it is too
  // short for the octal branch and is read as decimal.
  if (part.empty()) return 0;
  std::uint64_t v = 0;
  for (char ch : part) {
    char32_t c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = static_cast<int>(c - '0');
    else if (radix == 8 && c >= '0' && c <= '7') d = static_cast<int>(c - '0');
    else return std::nullopt;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // The cap keeps the next round from overflowing 64 bits however many digits follow, and is
    // still above every limit that parse_ipv4 compares with.
    if (v > (1ull << 40)) v = 1ull << 40;
  }
  return v;
}

bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing dot is allowed, as in "1.2.3.4.". An empty part anywhere else fails in
  // ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return UrlError::InvalidIpv4;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return UrlError::InvalidIpv4;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return UrlError::InvalidIpv4;
  // The last number fills all the bytes that the earlier ones leave free. With two numbers the
  // limit is 1 << 24, so "127.1" becomes (127 << 24) + 1, which is 127.0.0.1.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return UrlError::InvalidIpv4;
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  Host h;
  h.kind = Host::Kind::Ipv4;
  h.v4 = static_cast<std::uint32_t>(v);
  return h;
}

HostResult parse_ipv6(const CodePoints& in) {
  // `piece` is the next slot to fill and `compress` the slot after a "::", or -1 without one. The
  // "::" takes a slot of its own, so it stands for at least one zero piece.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  // Past the end this gives a value that decoded text cannot hold, so looking ahead needs no
  // bounds check.
  auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? in[i] : 0xFFFFFFFF; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return UrlError::InvalidIpv6;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (p < in.size()) {
    if (piece == 8) return UrlError::InvalidIpv6;
    if (at(p) == ':') {
      // A second "::" would leave open how many zeros each of them stands for.
      if (compress != -1) return UrlError::InvalidIpv6;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    while (length < 4 && p < in.size() && is_hex(at(p))) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return UrlError::InvalidIpv6;
      // The digits just read as hexadecimal are really the first decimal number of an IPv4 tail,
      // so step back and read them again.
      p -= static_cast<std::size_t>(length);
      // The tail fills two slots, so it can start at slot 6 at the latest.
      if (piece > 6) return UrlError::InvalidIpv6;
      int numbers_seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return UrlError::InvalidIpv6;
        }
        if (!is_digit(at(p))) return UrlError::InvalidIpv6;
        while (is_digit(at(p))) {
          int number = static_cast<int>(at(p) - '0');
          // A further digit after a leading 0 is refused: "0" is fine, "01" is not.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return UrlError::InvalidIpv6;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return UrlError::InvalidIpv6;
          ++p;
        }
        // Two decimal numbers share a slot, the first in the high byte: 192 and 168 give 192 × 256
        // + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return UrlError::InvalidIpv6;
      break;
    } else if (at(p) == ':') {
      ++p;
      // Text may not end in a single colon. In "1::" the second colon is still to come, and the
      // next round takes it as the compression.
      if (p >= in.size()) return UrlError::InvalidIpv6;
    } else if (p < in.size()) {
      return UrlError::InvalidIpv6;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // The pieces after "::" move to the end, last one first, and zeros take their places. "::1"
    // has its 1 in slot 1 with compress 1 and piece 2, so a single swap puts it in slot 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return UrlError::InvalidIpv6;
  }
  Host h;
  h.kind = Host::Kind::Ipv6;
  h.v6 = address;
  return h;
}

// UTS #46 processing as the URL Standard asks for it: no hyphen checks, bidi and joiner
// checks on, non-transitional, no STD3 rules and no DNS length check.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool needs_processing = false;
  for (unsigned char c : domain)
    if (c >= 0x80) needs_processing = true;
  // Plain ASCII names need no more than lower-casing and skip ICU. A label that starts with "xn--"
  // is ASCII too, but holds an encoded name that ICU has to check.
  if (!needs_processing) {
    for (std::string_view label : split_dots(domain)) {
      if (label.size() >= 4 && lower(static_cast<unsigned char>(label[0])) == 'x' &&
          lower(static_cast<unsigned char>(label[1])) == 'n' && label[2] == '-' && label[3] == '-')
        needs_processing = true;
    }
  }
  if (!needs_processing) {
    std::string out = domain;
    for (char& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  static const std::uint32_t kOptions =
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
  UIDNA* idna = uidna_openUTS46(kOptions, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // The size is an estimate. When it falls short, ICU reports the length it needs and the call is
  // made again with exactly that.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU functions return at once when the status they are given is a failure, so it must be
    // reset before the second call.
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(n), '\0');
    info = UIDNA_INFO_INITIALIZER;
    n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
  }
  uidna_close(idna);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU reports faults of the name in info.errors, apart from `status`. The length, empty-label
  // and hyphen findings are let through; whatever else it flags refuses the name.
  const std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (info.errors & ~ignored) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

HostResult parse_host(const CodePoints& input, bool opaque) {
  if (!input.empty() && input[0] == '[') {
    // Brackets are handled before the opaque test, so IPv6 addresses work for every scheme.
    if (input.back() != ']' || input.size() < 2) return UrlError::InvalidIpv6;
    return parse_ipv6(CodePoints(input.begin() + 1, input.end() - 1));
  }
  if (opaque) {
    for (char32_t c : input)
      if (forbidden_host(c)) return UrlError::InvalidDomainCharacter;
    Host h;
    h.kind = Host::Kind::Opaque;
    for (char32_t c : input) percent_encode(h.text, c, Set::C0);
    return h;
  }
  // Escapes are decoded before the name is mapped, so "ex%41mple.com" becomes "exAmple.com" and
  // then "example.com".
  std::string decoded = percent_decode(encode_utf8(input));
  std::string domain = encode_utf8(decode_utf8(decoded));  // invalid sequences become U+FFFD
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return UrlError::InvalidIdn;
  // This has to follow decoding and mapping, since they can bring such characters in: "a%2Fb"
  // holds no slash until it is decoded.
  for (unsigned char c : *ascii)
    if (forbidden_domain(c)) return UrlError::InvalidDomainCharacter;
  // Once the last label looks like a number, the host is an IPv4 address or an error; it does not
  // fall back to a domain.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  Host h;
  h.text = std::move(*ascii);
  return h;
}

std::string serialize_host(const Host& h) {
  switch (h.kind) {
    case Host::Kind::Domain:
    case Host::Kind::Opaque:
      return h.text;
    case Host::Kind::Ipv4: {
      std::string out;
      // The highest byte goes first: 0x7F000001 gives 127.0.0.1.
      for (int i = 3; i >= 0; --i) {
        out += std::to_string((h.v4 >> (8 * i)) & 0xFF);
        if (i) out.push_back('.');
      }
      return out;
    }
    case Host::Kind::Ipv6: {
      // The first longest run of two or more zero pieces is compressed.
      int best = -1, best_len = 1;
      for (int i = 0; i < 8;) {
        if (h.v6[i] != 0) {
          ++i;
          continue;
        }
        int j = i;
        while (j < 8 && h.v6[j] == 0) ++j;
        if (j - i > best_len) best = i, best_len = j - i;
        i = j;
      }
      std::string out = "[";
      static const char* kHex = "0123456789abcdef";
      bool ignore0 = false;
      for (int i = 0; i < 8; ++i) {
        if (ignore0 && h.v6[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
          // The piece before has already written its colon, so one more completes the "::"; at the
          // start there is none yet. 1, six zeros and 1 give "1:", ":" and "1", together "1::1".
          out += i == 0 ? "::" : ":";
          ignore0 = true;
          continue;
        }
        std::string piece;
        std::uint16_t v = h.v6[i];
        // The body runs at least once, so a zero piece outside the compressed run is written as
        // "0".
        do {
          piece.insert(piece.begin(), kHex[v & 15]);
          v >>= 4;
        } while (v);
        out += piece;
        if (i != 7) out.push_back(':');
      }
      return out + "]";
    }
  }
  return {};
}

// ---- the parser -------------------------------------------------------------------------

bool is_drive_letter(std::string_view s, bool normalized) {
  // `normalized` accepts "C:" alone; without it "C|" passes as well.
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// Escaped dots count as dots. They arrive here as typed, because percent_encode leaves '%' alone.
bool is_single_dot(const std::string& s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string s) {
  for (char& c : s) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// `opaque_path` chooses between `opaque` and `path`. The segments are kept without their slashes,
// and an empty last segment stands for a trailing slash. A query or fragment that is set but empty
// still writes its '?' or '#'.
struct Url {
  std::string scheme, username, password;
  std::optional<Host> host;
  int port = -1;
  bool opaque_path = false;
  std::string opaque;
  std::vector<std::string> path;
  std::optional<std::string> query, fragment;

  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_drive_letter(path[0], true)) return;
    if (!path.empty()) path.pop_back();
  }

  std::string serialize() const {
    std::string out = scheme + ":";
    if (host) {
      out += "//";
      if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) {
          out += ':';
          out += password;
        }
        out += "@";
      }
      out += serialize_host(*host);
      if (port >= 0) {
        out += ':';
        out += std::to_string(port);
      }
    }
    if (opaque_path) {
      out += opaque;
    } else {
      // Without the "/." a path whose first segment is empty would begin with "//", and a later
      // parse would take what follows for a host.
      if (!host && path.size() > 1 && path[0].empty()) out += "/.";
      for (const auto& seg : path) {
        out += '/';
        out += seg;
      }
    }
    if (query) {
      out += '?';
      out += *query;
    }
    if (fragment) {
      out += '#';
      out += *fragment;
    }
    return out;
  }
};

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority,
  Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// Lies above 0x10FFFF, so no decoded character can be mistaken for the end of the input.
constexpr char32_t kEof = 0xFFFFFFFF;

}  // namespace

const char* url_error_message(UrlError e) {
  switch (e) {
    case UrlError::MissingScheme: return "relative URL without a base";
    case UrlError::EmptyHost: return "empty host";
    case UrlError::InvalidIdn: return "invalid international domain name";
    case UrlError::InvalidPort: return "invalid port number";
    case UrlError::InvalidIpv4: return "invalid IPv4 address";
    case UrlError::InvalidIpv6: return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::TooLong: return "URLs more than 4 GB are not supported";
  }
  return "invalid url";
}

// The answer holds either the serialized URL or an error. `had_scheme` is filled in on failure
// too, and normalize_browser_url depends on it to decide whether to try again.
UrlParse parse_absolute_url(std::string_view raw) {
  UrlParse outcome;
  if (raw.size() > 0xFFFFFFFFull) {
    outcome.result = UrlError::TooLong;
    return outcome;
  }
  CodePoints all = decode_utf8(raw);
  // Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
  std::size_t b = 0, e = all.size();
  while (b < e && all[b] <= 0x20) ++b;
  while (e > b && all[e - 1] <= 0x20) --e;
  CodePoints in;
  in.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (all[i] != 0x09 && all[i] != 0x0A && all[i] != 0x0D) in.push_back(all[i]);

  Url url;
  State state = State::SchemeStart;
  CodePoints buffer;
  // `inside_brackets` keeps the colons of an IPv6 address from starting a port.
  // `password_token_seen` makes the first colon alone divide user name from password; later ones
  // are encoded into the password.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  std::string pbuf;  // the path state's buffer, already percent-encoded
  bool special = false;

  auto fail = [&](UrlError err) {
    outcome.result = err;
    return outcome;
  };

  // A state that writes --p leaves the character to the state it switches to. At p = 0 that wraps
  // around, and the loop's ++p brings it back to 0.
  for (std::size_t p = 0;; ++p) {
    char32_t c = p < in.size() ? in[p] : kEof;
    auto remaining_starts = [&](char32_t x) { return p + 1 < in.size() && in[p + 1] == x; };
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;
      case State::Scheme:
        if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          url.scheme = encode_utf8(buffer);
          special = is_special(url.scheme);
          // Set before the rest is parsed, so a bad host or port later on still reports that a
          // scheme was there.
          outcome.had_scheme = true;
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // Restarts at 0 after the loop's ++p. The end test below leaves this value out;
          // otherwise "abc", whose end has just been read, would leave the loop without its error.
          p = static_cast<std::size_t>(-1);
        }
        break;
      case State::NoScheme:
        return fail(UrlError::MissingScheme);
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts('/')) ++p;
        else --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(buffer.begin(), {U'%', U'4', U'0'});
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, cp, Set::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail(UrlError::EmptyHost);
          // Goes back to just before the buffered text, so that after ++p the Host state reads it
          // from its first character. What came before an '@' is already stored and is not read
          // again.
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;
      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(UrlError::EmptyHost);
          auto h = parse_host(buffer, !special);
          if (h.index() == 1) return fail(std::get<1>(h));
          url.host = std::get<0>(h);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return fail(UrlError::EmptyHost);
          auto h = parse_host(buffer, !special);
          if (h.index() == 1) return fail(std::get<1>(h));
          url.host = std::get<0>(h);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint64_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checked at each digit, so a long run of digits cannot overflow the number.
              if (port > 65535) return fail(UrlError::InvalidPort);
            }
            url.port = static_cast<int>(port) == default_port(url.scheme) ? -1 : static_cast<int>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail(UrlError::InvalidPort);
        }
        break;
      case State::File:
        url.scheme = "file";
        url.host = Host{};
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          std::string as_text = encode_utf8(buffer);
          if (is_drive_letter(as_text, false)) {
            state = State::Path;
            pbuf = as_text;  // the drive letter quirk: the buffer goes on into the path
            buffer.clear();
          } else if (buffer.empty()) {
            url.host = Host{};
            state = State::PathStart;
          } else {
            auto h = parse_host(buffer, false);
            if (h.index() == 1) return fail(std::get<1>(h));
            Host host = std::get<0>(h);
            if (host.kind == Host::Kind::Domain && host.text == "localhost") host.text.clear();
            url.host = host;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(pbuf)) {
            url.shorten_path();
            // A ".." or "." that ends the path leaves an empty segment behind it, which keeps the
            // trailing slash: "/a/b/.." becomes "/a/".
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(pbuf) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(pbuf)) {
            // Applies to the first segment alone, so a "C|" deeper in the path stays as typed.
            if (url.scheme == "file" && url.path.empty() && is_drive_letter(pbuf, false)) pbuf[1] = ':';
            url.path.push_back(pbuf);
          }
          pbuf.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          percent_encode(pbuf, c, Set::Path);
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          percent_encode(url.opaque, c, Set::C0);
        }
        break;
      case State::Query:
        if (c == kEof || c == '#') {
          // The apostrophe is encoded for special schemes and left alone for others.
          for (char32_t cp : buffer) percent_encode(*url.query, cp, special ? Set::SpecialQuery : Set::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::Fragment:
        if (c != kEof) percent_encode(*url.fragment, c, Set::Fragment);
        break;
    }
    // The end was handled once its state did not step back. After --p the index is below in.size()
    // or wrapped, so the loop goes round again and the next state sees the end too.
    if (c == kEof && p != static_cast<std::size_t>(-1) && p >= in.size()) break;
  }
  outcome.result = url.serialize();
  return outcome;
}

// Makes invisible characters of the input readable in an error message. Malformed UTF-8 shows up
// as U+FFFD, since decode_utf8 has replaced it by then.
std::string quote_for_message(std::string_view input) {
  std::string out = "\"";
  for (char32_t c : decode_utf8(input)) {
    switch (c) {
      // `continue` goes on to the next character of the text, whereas the `break` of the default
      // case leaves just the switch, for the test below.
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    bool escape = false;
    if (c != ' ') {
      switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR: case U_UNASSIGNED:
        case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_SPACE_SEPARATOR: case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK:
          escape = true;
          break;
        default:
          break;
      }
    }
    if (escape) {
      static const char* kHex = "0123456789abcdef";
      std::string hex;
      char32_t v = c;
      do {
        hex.insert(hex.begin(), kHex[v & 15]);
        v >>= 4;
      } while (v);
      out += "\\u{" + hex + "}";
    } else {
      fsx::append_utf8(out, c);
    }
  }
  return out + "\"";
}

NormalizedUrl normalize_browser_url(std::string_view raw) {
  // Trim every Unicode white-space character from both ends.
  CodePoints cps = decode_utf8(raw);
  std::size_t b = 0, e = cps.size();
  while (b < e && u_isUWhiteSpace(static_cast<UChar32>(cps[b]))) ++b;
  while (e > b && u_isUWhiteSpace(static_cast<UChar32>(cps[e - 1]))) --e;
  // From here on the trimmed text is used for both attempts and for the message.
  std::string input = encode_utf8(CodePoints(cps.begin() + static_cast<std::ptrdiff_t>(b),
                                             cps.begin() + static_cast<std::ptrdiff_t>(e)));
  UrlParse first = parse_absolute_url(input);
  if (first.result.index() == 0) return {true, std::get<0>(first.result)};
  // An input with a scheme of its own is that scheme's address or nothing: retrying it as a
  // host name would turn "https://exa mple.com" into a request to a host named "https".
  UrlError error = std::get<1>(first.result);
  if (!first.had_scheme) {
    UrlParse second = parse_absolute_url("http://" + input);
    if (second.result.index() == 0) return {true, std::get<0>(second.result)};
    // The second error replaces the first, which would merely report the missing scheme. Empty
    // input is thus reported as an empty host.
    error = std::get<1>(second.result);
  }
  return {false, "invalid url " + quote_for_message(input) + ": " + url_error_message(error)};
}

}  // namespace qv::browser
