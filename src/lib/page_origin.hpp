#pragma once
// Which pages are the application's own: they alone get the bridge, the events and the
// local-file scheme. That is the embedded front end's origin and, in development builds
// (Debug builds that are not test builds), the development server's origin beside it.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr const char* kAppOrigin = "quorvale://localhost";

// "scheme://host[:port]" of an absolute address; empty when it has none.
std::string origin_of(std::string_view url);

// The development server's origin (from the configured dev_url) in development builds;
// nothing in release and test builds, which never load from it.
std::optional<std::string> dev_server_origin();

// The origin of the page at `url` when it is one of the application's: kAppOrigin, or
// exactly `dev_origin` when there is one.
std::optional<std::string> app_page_origin(std::string_view url, const std::optional<std::string>& dev_origin);

}  // namespace qv
