#pragma once
// Web addresses: a parser and serialiser following the WHATWG URL Standard (absolute
// addresses, no base), with international domain names through ICU's UTS #46, and the
// address normaliser that browser views use.
#include <string>
#include <string_view>
#include <variant>

namespace qv::browser {

enum class UrlError {
  MissingScheme,  // no scheme and no base to resolve against
  EmptyHost,
  InvalidIdn,
  InvalidPort,
  InvalidIpv4,
  InvalidIpv6,
  InvalidDomainCharacter,
  TooLong,
};

// The message of a parse failure ("empty host", "invalid port number", ...).
const char* url_error_message(UrlError e);

struct UrlParse {
  std::variant<std::string, UrlError> result;  // the serialised address, or the failure
  bool had_scheme = false;                     // the input began with a scheme and ":"
};

// Parses `input` (UTF-8) as an absolute address and answers its serialisation.
UrlParse parse_absolute_url(std::string_view input);

// The address a browser view opens: white space trimmed, parsed as an absolute address, and
// without a scheme of its own parsed again after "http://". Answers the address, or the error
// text "invalid url {quoted input}: {message}".
struct NormalizedUrl {
  bool ok = false;
  std::string text;  // the address, or the error text
};
NormalizedUrl normalize_browser_url(std::string_view input);

// The input as a double-quoted string with escapes for quotes, backslashes, controls,
// invisible characters and combining marks.
std::string quote_for_message(std::string_view input);

}  // namespace qv::browser
