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
  std::filesystem::path downloads;  // XDG_DOWNLOAD_DIR, else ~/Downloads
  std::filesystem::path temp;       // private per-user temporary folder

  // Reads the environment. Creates nothing.
  static Paths from_environment();
};

// Creates the private temporary folder (mode 0700) if needed and checks it belongs to
// us and nobody else can write into it. Returns an error text or "".
std::string ensure_private_dir(const std::filesystem::path& dir);

}  // namespace qv
