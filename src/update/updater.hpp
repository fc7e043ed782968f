#pragma once
// The release feed: the manifest check, the package download and its checks before
// anything of it is written or run. Free of the window system; the commands in
// src/commands/update.cpp drive it.
//
// The manifest (JSON) names the release and, per platform, the package's address and its
// minisign signature:
//   {"version": "2.8.0", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64 of the .sig file>"}}}
// A manifest without "platforms" may give "url" and "signature" at its top level. On Linux
// the package is the application's executable itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http.hpp"

namespace qv::update {

inline constexpr const char* kPlatformKey = "linux-x86_64";
inline constexpr const char* kEndpoint = "https://releases.quorvale.app/latest.json";
// A package larger than this is refused while it downloads.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;
// The most a manifest may bring.
inline constexpr std::uint64_t kMaxManifestBytes = 1ull << 20;

// A failed step; its text is the command's error answer.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where releases come from and what they must be signed with.
struct Feed {
  std::string endpoint;
  std::string public_key;       // base64 of a minisign public-key file
  std::string current_version;  // the running version
  std::function<const http::Client&()> manifest_client;
  std::function<const http::Client&()> package_client;
};

// The built-in feed (configuration and running version). Test builds have none unless
// QUORVALE_TEST_UPDATE_ENDPOINT names one (and QUORVALE_TEST_UPDATE_PUBKEY its key).
const Feed& feed();

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// Asks the feed; nothing when there is no feed, it answers 204 or offers no version above
// the running one.
std::optional<Release> check(const Feed& feed);

// A downloaded package: received into an unnamed file of its own and mapped read-only, so
// that its bytes are never copied into memory. Gone when dropped.
class Package {
 public:
  Package(int fd, std::size_t size);  // takes `fd`
  Package(Package&& o) noexcept;
  Package& operator=(Package&&) = delete;
  Package(const Package&) = delete;
  ~Package();

  std::string_view bytes() const { return {static_cast<const char*>(map_), size_}; }
  operator std::string_view() const { return bytes(); }

 private:
  int fd_;
  void* map_ = nullptr;
  std::size_t size_ = 0;
};

// Fetches the package: `on_chunk(bytes, total)` for every piece received, with `total` from
// a whole-number Content-Length, then `on_finish` once after the last piece.
Package download(const Feed& feed, const Release& release,
                     const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& on_chunk,
                     const std::function<void()>& on_finish);

// The package's signature against the feed's key, then its form: an x86-64 ELF executable.
void verify_package(const Feed& feed, const Release& release, std::string_view package);
void check_executable_format(std::string_view package);

}  // namespace qv::update
