/*
 * Builds the application's configuration from compiled-in values on first use, then copies it into
 * a context beside a pointer to the asset table, throwing if the address pattern does not compile
 * or no window is configured.
 */
#include "lib/config.hpp"

#include <regex>
#include <stdexcept>

#include "lib/app_info.hpp"
#include "platform/paths.hpp"

namespace qv {

const AppConfig& builtin_config() {
  static const AppConfig config = [] {
    AppConfig c;
    c.product_name = kProductName;
    c.version = kVersion;
    c.identifier = kAppIdentifier;
    c.package_name = kPackageName;
    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = kProductName;
    main.width = 1400;
    main.height = 900;
    main.maximized = true;
    main.decorations = false;
    c.windows.push_back(main);
    c.updater.endpoints = {"https://releases.quorvale.app/latest.json"};
    // minisign public key of the release signing key pair.
    c.updater.pubkey =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDk0MzVBOTY5QzFBRTY1NQpSV1JWNWhxY2xscERTZnJ3SU5OdUNBTDB5"
        "WDBmNkN5U3dVVHhOVnBRSW1uMzhKRk1PNG13ZkZIbHEK";
    c.shell_open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    c.dev_url = "http://localhost:1420";
    return c;
  }();
  return config;
}

AppContext build_context(const AssetTable& assets) {
  AppContext ctx;
  ctx.config = builtin_config();
  // Only the address is kept, so the table must outlive the context.
  ctx.assets = &assets;
  // The fixed patterns must compile; a failure here ends start-up.
  std::regex check(ctx.config.shell_open_pattern);
  (void)check;
  if (ctx.config.windows.empty()) throw std::runtime_error("no window configured");
  return ctx;
}

}  // namespace qv
