#pragma once
// Answers a request of the local-file scheme without holding up the window: the file is
// opened and looked at on a worker thread, and its bytes reach the page in pieces as the
// engine reads them (off the main thread too), never whole in memory.
#include <string>

#include <webkit2/webkit2.h>

namespace qv {

// `uri_path` is the address after the origin, `range` the request's Range header ("" if
// none), `origin` what goes into Access-Control-Allow-Origin. Finishes `request` later, on
// the main thread.
void answer_local_file(WebKitURISchemeRequest* request, std::string uri_path, std::string range, std::string origin);

}  // namespace qv
