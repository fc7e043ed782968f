#pragma once
// Addresses of local pages in browser views. The user names a local page by its file address
// (file:///…); the views load it through a scheme of their own whose host stands for the
// page's real folder, so that the pages of each folder are an origin apart (storage, caches)
// and a page's relative addresses stay under its folder's host.
#include <string>
#include <string_view>

namespace qv::browser {

inline constexpr const char* kLocalPageScheme = "qvfile";

// The host of the local pages of the real folder `folder`: a hash of its path, the same after
// every start, so that a folder's pages find their storage again.
std::string folder_host(std::string_view folder);
// The folder of an absolute path ("/" for a path right under it).
std::string folder_of(std::string_view path);

// The absolute path that a view's local address ("qvfile://<host>/<path>") names, decoded;
// "" for any other address.
std::string local_page_path(std::string_view uri);
// Its host; "" for any other address.
std::string_view local_page_host(std::string_view uri);

// The absolute path of a local page as the user names it: a file address without a host, or
// the older "qvfile://localhost/<path>" form; "" for any other address.
std::string user_local_path(std::string_view url);

// The view's address of the local page `path` under `host`: its "/" plain, each segment encoded,
// so that "style.css" or "sub/a.png" resolve beside it; `uri`'s query and fragment kept.
std::string local_page_address(std::string_view host, std::string_view path, std::string_view uri);

// The address to show for a view's address: a local page's file address; any other unchanged.
std::string shown_address(std::string_view uri);

}  // namespace qv::browser
