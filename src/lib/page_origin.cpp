#include "lib/page_origin.hpp"

#include "lib/config.hpp"

namespace qv {

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  auto origin = url.substr(0, host_end);
  if (origin.size() == scheme_end + 3) return {};
  return std::string(origin);
}

std::optional<std::string> dev_server_origin() {
#ifdef QUORVALE_DEV_SERVER
  static const std::string origin = origin_of(builtin_config().dev_url);
  if (!origin.empty()) return origin;
#endif
  return std::nullopt;
}

std::optional<std::string> app_page_origin(std::string_view url, const std::optional<std::string>& dev_origin) {
  // The origin must be followed by the path's slash: "quorvale://localhost.evil/" and
  // "http://localhost:1420@evil/" are other origins.
  auto under = [&](std::string_view origin) {
    return url.size() > origin.size() && url.substr(0, origin.size()) == origin && url[origin.size()] == '/';
  };
  if (under(kAppOrigin)) return std::string(kAppOrigin);
  if (dev_origin && !dev_origin->empty() && under(*dev_origin)) return *dev_origin;
  return std::nullopt;
}

}  // namespace qv
