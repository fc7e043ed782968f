#pragma once
// The built-in application configuration: one, compiled in, never read from a file.
#include <string>
#include <vector>

#include "lib/assets.hpp"

namespace qv {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 1400;
  int height = 900;
  bool center = false;
  bool maximized = false;
  bool decorations = false;
  bool shadow = true;
  bool resizable = true;
  bool focus = true;
  bool visible = true;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
  std::string shell_open_pattern;  // the shell plugin's open scope
  std::string dev_url;             // development builds only
};

// The context the framework keeps for the life of the process.
struct AppContext {
  AppConfig config;
  const AssetTable* assets = nullptr;
};

const AppConfig& builtin_config();

// Builds the context around the embedded asset set (runs on the context thread).
AppContext build_context(const AssetTable& assets);

}  // namespace qv
