#pragma once
// Answers a request of the local-file scheme without holding up the window: the file is
// opened and looked at on a worker thread, and its bytes reach the page in pieces as the
// engine reads them (off the main thread too), never whole in memory.
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "browser/local_scope.hpp"

namespace qv {

// The real path of `path` (symbolic links and "." / ".." resolved), or nullopt when it does
// not resolve. Touches the file system: never on the main thread.
std::optional<std::string> real_path_of(const std::string& path);

// `uri_path` is the address after the origin, `range` the request's Range header ("" if
// none), `origin` what goes into Access-Control-Allow-Origin. With a `scope`, a file outside
// it is refused. `policy` goes into Content-Security-Policy, if not empty. Finishes `request`
// later, on the main thread.
void answer_local_file(WebKitURISchemeRequest* request, std::string uri_path, std::string range, std::string origin,
                       std::optional<LocalScope> scope = std::nullopt, std::string policy = {});

}  // namespace qv
