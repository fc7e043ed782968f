#pragma once
// The folders the back end uses, all derived from the environment so that tests can
// point them at a temporary HOME.
#include <filesystem>
#include <string>

namespace qv {

inline constexpr const char* kAppIdentifier = "com.quorvaleapp.quorvale";

struct Paths {
  std::filesystem::path app_data;   // $XDG_DATA_HOME/<identifier>
  std::filesystem::path home;       // $HOME
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config (empty: ~/.config)
  std::filesystem::path temp;       // private per-user temporary folder

  // XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads; read at each call, since the
  // user may move the folder while the application runs.
  std::filesystem::path downloads() const;

  // Reads the environment. Creates nothing.
  static Paths from_environment();
};

// Creates the private temporary folder (mode 0700) if needed and checks it belongs to
// us and nobody else can write into it. Returns an error text or "".
std::string ensure_private_dir(const std::filesystem::path& dir);

}  // namespace qv
