/*
 * Translates between the file address a user names and the address a view loads. user_local_path
 * yields a decoded path, folder_of and folder_host turn a folder into a host, and
 * local_page_address joins host and encoded path; shown_address goes the other way.
 * local_page_host decides what counts as a view's local address, and the functions built on it
 * follow its empty answer.
 */
#include "browser/local_address.hpp"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "lib/assets.hpp"

namespace qv::browser {

namespace {

// 32 hex digits: the host is one DNS label, well under its 63 characters.
constexpr std::size_t kHostChars = 32;

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  // The length is compared first because a string_view need not end in NUL.
  return s.size() >= prefix.size() && g_ascii_strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view without_suffix(std::string_view s) { return s.substr(0, s.find_first_of("?#")); }

std::string_view suffix_of(std::string_view s) {
  auto at = s.find_first_of("?#");
  return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

// An absolute path without NUL, or "".
std::string absolute(std::string path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
  return path;
}

bool is_folder_host(std::string_view host) {
  return host.size() == kHostChars &&
         std::all_of(host.begin(), host.end(), [](char c) { return g_ascii_isdigit(c) || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string folder_host(std::string_view folder) {
  gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(folder.data()), folder.size());
  // Keeps the first half of the 64 hex digits of the SHA-256 sum.
  std::string host(sum, kHostChars);
  g_free(sum);
  return host;
}

std::string folder_of(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // For "/a.html" the slash is at 0, and the minimum of 1 keeps "/"; "/home/x/a.html" gives
  // "/home/x".
  return std::string(path.substr(0, std::max<std::size_t>(1, slash)));
}

std::string_view local_page_host(std::string_view uri) {
  const std::string prefix = std::string(kLocalPageScheme) + "://";
  if (!starts_with_nocase(uri, prefix)) return {};
  std::string_view rest = uri.substr(prefix.size());
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  // Uppercase digits and "localhost" fail here. The result points into `uri`, which must outlive
  // it.
  return is_folder_host(host) ? host : std::string_view();
}

std::string local_page_path(std::string_view uri) {
  std::string_view host = local_page_host(uri);
  if (host.empty()) return {};
  std::string_view rest = uri.substr(std::strlen(kLocalPageScheme) + 3 + host.size());
  // The query is cut before decoding, so a "%3F" in a file name remains part of the path.
  return absolute(percent_decode(without_suffix(rest)));
}

std::string user_local_path(std::string_view url) {
  if (starts_with_nocase(url, "file:///")) return absolute(percent_decode(without_suffix(url.substr(7))));
  const std::string legacy = std::string(kLocalPageScheme) + "://localhost/";
  if (starts_with_nocase(url, legacy)) return absolute(percent_decode(without_suffix(url.substr(legacy.size()))));
  return local_page_path(url);
}

std::string local_page_address(std::string_view host, std::string_view path, std::string_view uri) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = std::string(kLocalPageScheme) + "://" + std::string(host);
  for (unsigned char c : path) {
    // strchr also finds the terminating NUL, hence the test for 0. A space becomes "%20" and a "?"
    // becomes "%3F", so neither ends the path early.
    if (g_ascii_isalnum(c) || (c != 0 && std::strchr("/-_.!~*'()", c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += suffix_of(uri);
  return out;
}

std::string shown_address(std::string_view uri) {
  std::string_view host = local_page_host(uri);
  if (host.empty()) return std::string(uri);
  // The path stays encoded; only scheme and host are replaced.
  return "file://" + std::string(uri.substr(std::strlen(kLocalPageScheme) + 3 + host.size()));
}

}  // namespace qv::browser
