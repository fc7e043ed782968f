#pragma once
// The embedded front end and how its files are served, and the local-file scheme.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "explorer/fs_util.hpp"

namespace qv {

// Brotli-compressed files by asset key ("/index.html", "/assets/x.js", ...).
class AssetTable {
 public:
  void add(std::string key, const std::uint8_t* data, std::size_t size) { rows_[std::move(key)] = {data, size}; }
  const std::pair<const std::uint8_t*, std::size_t>* find(const std::string& key) const {
    auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return rows_.size(); }

 private:
  std::unordered_map<std::string, std::pair<const std::uint8_t*, std::size_t>> rows_;
};

// The table compiled into the executable.
const AssetTable& embedded_assets();

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A plain-text answer (an error's reason) that the page at `origin` may read.
HttpResponse text_response(int status, const std::string& body, const std::string& origin);

// Serves a path (query and fragment allowed) of the embedded-asset scheme. `origin` goes
// into Access-Control-Allow-Origin.
HttpResponse serve_asset(const AssetTable& table, std::string_view uri_path, const std::string& origin);

// Maps a request path to the asset key it resolves to, or nullopt if even the start page is
// missing.
std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view uri_path);

// The content type for served bytes: sniffed from the content, else from the extension.
std::string asset_content_type(std::string_view path, std::string_view content);

// Percent-decoding; invalid escapes are kept as they stand.
std::string percent_decode(std::string_view s);

// A local-file answer: the response's status, type and headers, and either the open file
// with the span of it to send (read in pieces by whoever sends it), or, when `file` is not
// open, the text of the refusal in `head.body`.
struct LocalFile {
  HttpResponse head;
  fsx::UniqueFd file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The local-file scheme: the address path is the percent-encoded absolute file path.
// `range` is the request's Range header ("" if none). Opens and looks at the file only
// (never waiting on a pipe or device); no byte of it is read here.
LocalFile open_local_file(std::string_view uri_path, std::string_view range, const std::string& origin);

// Brotli decompression of one stored asset; nullopt when the data is damaged.
std::optional<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size);

}  // namespace qv
