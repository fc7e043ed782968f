/*
 * Answers requests for the application's embedded files and for files on disk. For an embedded
 * file, the address is turned into a table key, the stored bytes are decompressed with Brotli and
 * the result is given a media type. For a disk file, the address is decoded to an absolute path,
 * the file is opened and checked, and the head is returned with an open descriptor and the stretch
 * to send, so its contents are never loaded here. Both ways share the decoding helpers and report
 * failures as plain-text responses.
 */
#include "lib/assets.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <brotli/decode.h>

namespace qv {

namespace {

// Gives -1 for anything that is not a hex digit, which percent_decode takes as a sign to leave the
// text alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Must run before percent-decoding: an encoded "%3F" belongs to a file name and would otherwise be
// taken for the start of a query.
std::string_view strip_query(std::string_view p) {
  auto cut = p.find_first_of("?#");
  return cut == std::string_view::npos ? p : p.substr(0, cut);
}

// Joins the components of `name` (separated by "/" or "\") into a rooted key.
std::string to_key(std::string_view name) {
  std::string key;
  std::size_t i = 0;
  // Empty components are dropped, so "a//b\c" becomes "/a/b/c". The bound includes size() so that
  // the last component is handled; i then moves past the end and the loop stops.
  while (i <= name.size()) {
    auto j = name.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = name.size();
    if (j > i) {
      key += '/';
      key.append(name.substr(i, j - i));
    }
    i = j + 1;
  }
  return key.empty() ? "/" : key;
}

// Looks at the last component only, so the dot in "/v1.2/app" does not count and the result is
// empty. "photo.tar.GZ" gives "gz".
std::string extension_of(std::string_view path) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(name.substr(dot + 1));
  // Taken as unsigned char because tolower is undefined for negative values, which bytes above 127
  // would be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string sniff(std::string_view c) {
  // substr clips at the end, so content shorter than the signature simply compares unequal.
  auto starts = [&](std::string_view magic) { return c.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("wOF2")) return "application/font-woff";
  if (starts("wOFF")) return "application/font-woff";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // RIFF is a container shared with other formats such as WAV, so the form name at byte 8 decides.
  // The length test comes first because substr throws when it starts past the end.
  if (c.size() >= 12 && starts("RIFF") && c.substr(8, 4) == "WEBP") return "image/webp";
  return "";
}

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

HttpResponse text_response(int status, const std::string& body, const std::string& origin) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.headers.emplace_back("Access-Control-Allow-Origin", origin);
  r.body = body;
  return r;
}

// Broken escapes are kept as they are: "%2F" becomes "/", while "100%" and "%zz" come out
// unchanged. A plus sign is not turned into a space.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The unpacked size is not known beforehand, so the output is gathered in pieces of up to 64 KiB.
// Truncated input ends the loop with a request for more input, which is not success and gives
// nullopt, not partial data.
std::optional<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size) {
  std::string out;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  BrotliDecoderResult res;
  do {
    std::uint8_t buf[65536];
    std::size_t avail_out = sizeof buf;
    std::uint8_t* next_out = buf;
    res = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out is what the decoder left unused, so the difference is the part it filled.
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (res == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Freed before the result is looked at, so that failure does not leak the decoder.
  BrotliDecoderDestroyInstance(st);
  if (res != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

// For "/settings" it tries "/settings", "/settings.html", "/settings/index.html" and then
// "/index.html", and the first key in the table wins. The last candidate lets client-side routes
// land on the start page, so nullopt comes back only when the table has no index.html either.
std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view uri_path) {
  std::string_view path = strip_query(uri_path);
  // Makes "/docs/" the same as "/docs", and turns "/" into the empty path that stands for
  // index.html below.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string name = decoded.empty() ? std::string("index.html") : decoded.substr(1);
  for (const std::string& candidate : {name, name + ".html", name + "/index.html", std::string("index.html")}) {
    std::string key = to_key(candidate);
    if (table.find(key)) return key;
  }
  return std::nullopt;
}

std::string asset_content_type(std::string_view path, std::string_view content) {
  std::string ext = extension_of(path);
  // An SVG is text with no signature to look for, so its name alone decides. For other files a
  // recognised signature outranks the extension.
  if (ext != "svg") {
    std::string sniffed = sniff(content);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  if (ext == "html") return "text/html";
  if (ext == "css") return "text/css";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "mp4") return "video/mp4";
  return "application/octet-stream";
}

HttpResponse serve_asset(const AssetTable& table, std::string_view uri_path, const std::string& origin) {
  auto key = resolve_asset_key(table, uri_path);
  // As resolve_asset_key falls back to index.html, this failure means that the start page itself
  // is absent from the table.
  if (!key) return text_response(500, "asset not found: " + std::string(uri_path), origin);
  const auto* stored = table.find(*key);
  auto bytes = brotli_decompress(stored->first, stored->second);
  if (!bytes) return text_response(500, "failed to decompress asset " + *key, origin);
  HttpResponse r;
  // A path without an extension (the start page, a client-side route) is typed by the
  // asset it resolved to.
  std::string request_path = percent_decode(strip_query(uri_path));
  r.content_type = asset_content_type(extension_of(request_path).empty() ? *key : request_path, *bytes);
  r.headers.emplace_back("Access-Control-Allow-Origin", origin);
  r.body = std::move(*bytes);
  return r;
}

namespace {

std::string media_type_for(std::string_view path) {
  // What a page's own files are read as: a module script, a font, a program of WebAssembly
  // or a style is refused under any other type.
  static const std::pair<const char*, const char*> kTypes[] = {
      {"png", "image/png"},         {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},        {"avif", "image/avif"},
      {"svg", "image/svg+xml"},     {"ico", "image/vnd.microsoft.icon"},
      {"bmp", "image/bmp"},         {"mp4", "video/mp4"},          {"webm", "video/webm"},
      {"mov", "video/quicktime"},   {"mkv", "video/x-matroska"},   {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},         {"ogg", "audio/ogg"},          {"m4a", "audio/mp4"},
      {"flac", "audio/flac"},       {"aac", "audio/aac"},          {"html", "text/html"},
      {"htm", "text/html"},         {"xhtml", "application/xhtml+xml"},
      {"css", "text/css"},          {"js", "text/javascript"},     {"mjs", "text/javascript"},
      {"cjs", "text/javascript"},   {"json", "application/json"},  {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},                {"wasm", "application/wasm"},
      {"xml", "application/xml"},   {"csv", "text/csv"},           {"vtt", "text/vtt"},
      {"txt", "text/plain"},        {"md", "text/markdown"},       {"pdf", "application/pdf"},
      {"woff2", "font/woff2"},      {"woff", "font/woff"},         {"ttf", "font/ttf"},
      {"otf", "font/otf"},
  };
  // Goes by name alone, as the content has not been read. The extension arrives in lower case, so
  // entries in the table must be lower case too.
  std::string ext = extension_of(path);
  for (auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

// Parses "bytes=a-b", "bytes=a-" or "bytes=-n" against `total`; false when unsatisfiable.
bool parse_range(std::string_view range, std::uint64_t total, std::uint64_t& start, std::uint64_t& end) {
  if (range.substr(0, 6) != "bytes=") return false;
  range.remove_prefix(6);
  auto comma = range.find(',');
  if (comma != std::string_view::npos) range = range.substr(0, comma);  // first range only
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return false;
  auto num = [](std::string_view s, std::uint64_t& out) {
    // Nineteen digits always fit in 64 unsigned bits, so the sum below cannot overflow; longer
    // numbers are refused.
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
  };
  std::string_view a = range.substr(0, dash), b = range.substr(dash + 1);
  if (a.empty()) {
    std::uint64_t n;
    if (!num(b, n) || n == 0 || total == 0) return false;
    // A suffix range counts from the end: "bytes=-200" of 1000 bytes gives 800 to 999. A suffix
    // longer than the file means the whole file.
    start = n >= total ? 0 : total - n;
    end = total - 1;
    return true;
  }
  // Also refuses an empty file, since no start is below 0; total - 1 further down therefore cannot
  // wrap around.
  if (!num(a, start) || start >= total) return false;
  if (b.empty()) {
    end = total - 1;
  } else {
    if (!num(b, end) || end < start) return false;
    // An end past the file is cut, not refused: "bytes=900-5000" of 1000 bytes gives 900 to 999.
    end = std::min(end, total - 1);
  }
  return true;
}

}  // namespace

// On failure the head holds the error text and no descriptor is set. On success the caller sends
// length bytes of file, starting at offset.
LocalFile open_local_file(std::string_view uri_path, std::string_view range, const std::string& origin) {
  LocalFile out;
  // The address is the origin, "/", and the whole absolute path encoded as one component.
  std::string_view encoded = strip_query(uri_path);
  // Takes off the separator after the origin; the path brings its own slash, encoded.
  // "/%2Fhome%2Fa.png" becomes "%2Fhome%2Fa.png" and decodes to "/home/a.png".
  if (!encoded.empty() && encoded[0] == '/') encoded.remove_prefix(1);
  std::string path = percent_decode(encoded);
  // A NUL byte must be refused because open would stop reading the path there and open a different
  // name from the one checked.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
    out.head = text_response(400, "not an absolute path: " + path, origin);
    return out;
  }
  // O_NONBLOCK: a pipe without a writer is refused below rather than waited on.
  fsx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    out.head = text_response(errno == ENOENT ? 404 : 403, os_error_text(errno), origin);
    return out;
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so type and size belong to the file that will
  // be sent even if the path is replaced meanwhile. Directories, pipes and devices are refused.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.head = text_response(404, "not a file: " + path, origin);
    return out;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t start = 0, end = total ? total - 1 : 0;
  HttpResponse& r = out.head;
  r.content_type = media_type_for(path);
  r.headers.emplace_back("Access-Control-Allow-Origin", origin);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  if (!range.empty()) {
    if (!parse_range(range, total, start, end)) {
      out.head = text_response(416, "range not satisfiable", origin);
      out.head.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
      return out;
    }
    r.status = 206;
    r.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(total));
  }
  out.offset = start;
  // Both ends are inclusive, so 200 to 499 is 300 bytes. An empty file needs its own case, as
  // start and end are both 0 and would give 1.
  out.length = total == 0 ? 0 : end - start + 1;
  r.headers.emplace_back("Content-Length", std::to_string(out.length));
  out.file = std::move(fd);
  return out;
}

}  // namespace qv
