/*
 * Finds, fetches and checks a new release. check compares the version in the feed's manifest with
 * the running one and returns a Release; download streams its package into an anonymous file and
 * maps it as a Package; verify_package tests the signature and then the ELF header. download does
 * not verify anything, so a caller must run verify_package before using the bytes. An empty result
 * from check means there is nothing to offer, while problems are thrown as Failure.
 */
#include "update/updater.hpp"

#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"
#include "lib/app_info.hpp"
#include "lib/config.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace qv::update {

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const std::string& text) { throw Failure(text); }

http::ClientOptions options(std::chrono::milliseconds total) {
  http::ClientOptions o;
  o.total_timeout = total;
  o.max_redirects = 10;
  o.user_agent = std::string(kProductName) + "/" + kVersion;
  o.answers = &http::AnswerBudget::updates();
  return o;
}

// Kept for the life of the process, so a task still running at exit finds them whole.
const http::Client& manifest_client() {
  static const http::Client* client = new http::Client(options(std::chrono::seconds(60)));
  return *client;
}
const http::Client& package_client() {
  static const http::Client* client = new http::Client(options(std::chrono::minutes(30)));
  return *client;
}

bool success(long status) { return status >= 200 && status <= 299; }

// A missing key and a value that is not a string both give nullopt, so get is not reached with a
// wrong type.
std::optional<std::string> text_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

const Feed& feed() {
  // The lambda runs once, at the first call; callers then share the same Feed for the life of the
  // process.
  static const Feed f = [] {
    Feed out{builtin_config().updater.endpoints.empty() ? kEndpoint : builtin_config().updater.endpoints.front(),
             builtin_config().updater.pubkey, kVersion, manifest_client, package_client};
#ifdef QUORVALE_TEST_BUILD
    // A test build asks no feed unless a test names one: every window's check at load must
    // never reach the release address from a test run.
    const char* e = std::getenv("QUORVALE_TEST_UPDATE_ENDPOINT");
    out.endpoint = e ? e : "";
    if (const char* k = std::getenv("QUORVALE_TEST_UPDATE_PUBKEY")) out.public_key = k;
#endif
    return out;
  }();
  return f;
}

std::optional<Release> check(const Feed& feed) {
  if (feed.endpoint.empty()) return std::nullopt;  // no feed: nothing is ever offered
  const auto current = Version::parse(feed.current_version);
  if (!current) fail("invalid running version " + feed.current_version);
  http::Request req;
  req.url = feed.endpoint;
  req.headers.push_back({"Accept", "application/json"});
  req.max_body = kMaxManifestBytes;
  auto result = feed.manifest_client().send(req);
  if (auto* err = std::get_if<http::Error>(&result)) fail(http::error_text(*err));
  const auto& response = std::get<http::Response>(result);
  if (response.status == 204) return std::nullopt;
  if (!success(response.status)) fail("Could not fetch a valid release JSON from the remote");

  // With exceptions switched off, broken JSON yields a discarded value, which is_object refuses
  // together with arrays and scalars.
  json manifest = json::parse(response.body, nullptr, false);
  if (!manifest.is_object()) fail("Could not fetch a valid release JSON from the remote");
  auto version_text = text_field(manifest, "version");
  if (!version_text) fail("the `version` field was not set on the updater response");
  auto version = Version::parse(*version_text);
  if (!version) fail("invalid version `" + fsx::readable_text(*version_text) + "` on the updater response");
  // Equal and lower versions end here: with 2.8.0 running, 2.8.0 compares as 0 and 2.8.0-rc.1 as
  // -1, while 2.8.1 goes on.
  if (compare(*version, *current) <= 0) return std::nullopt;

  const json* entry = &manifest;
  // Once platforms is present it must hold an object for this platform; url and signature at the
  // top level are then no fallback.
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    auto it = platforms->is_object() ? platforms->find(kPlatformKey) : platforms->end();
    if (!platforms->is_object() || it == platforms->end() || !it->is_object())
      fail(std::string("the platform `") + kPlatformKey + "` was not found on the response `platforms` object");
    entry = &*it;
  }
  Release r;
  r.version = *version_text;
  r.notes = text_field(manifest, "notes");
  auto url = text_field(*entry, "url");
  if (!url) fail("the `url` field was not set on the updater response");
  auto signature = text_field(*entry, "signature");
  if (!signature) fail("the `signature` field was not set on the updater response");
  r.url = *url;
  r.signature = *signature;
  return r;
}

Package::Package(int fd, std::size_t size) : fd_(fd), size_(size) {
  // mmap refuses a length of 0, so an empty package keeps map_ null and bytes() is an empty view,
  // which check_executable_format rejects.
  if (size_ == 0) return;
  map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (map_ == MAP_FAILED) {
    // A constructor that throws gets no destructor call, so the descriptor is closed here, with
    // errno saved before close can change it.
    int err = errno;
    map_ = nullptr;
    ::close(fd_);
    fail(fsx::os_error_text(err));
  }
}

// The source is left with -1, null and 0, so its destructor neither unmaps nor closes what now
// belongs to this object.
Package::Package(Package&& o) noexcept : fd_(std::exchange(o.fd_, -1)), map_(std::exchange(o.map_, nullptr)), size_(std::exchange(o.size_, 0)) {}

Package::~Package() {
  if (map_) ::munmap(map_, size_);
  if (fd_ >= 0) ::close(fd_);
}

Package download(const Feed& feed, const Release& release,
                 const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& on_chunk,
                 const std::function<void()>& on_finish) {
  http::Request req;
  req.url = release.url;
  req.headers.push_back({"Accept", "application/octet-stream"});
  req.max_body = kMaxPackageBytes;
  std::optional<std::uint64_t> total;
  long status = 0;
  std::uint64_t size = 0;
  int write_err = 0;
  fsx::UniqueFd file;
  try {
    file = fsx::anonymous_temp_file();
  } catch (const fsx::FsError& e) {
    fail(e.what());
  }
  http::Handlers h;
  h.on_head = [&](const http::Response& head) {
    status = head.status;
    total = head.content_length();
    return success(head.status);  // a refusal's body is not wanted
  };
  h.on_body = [&](std::string_view piece) {
    // Bytes are counted after they are written, so size matches the file's content when Package
    // maps it.
    write_err = fsx::write_all(file.get(), piece);
    if (write_err) return false;
    size += piece.size();
    on_chunk(piece.size(), total);
    return true;
  };
  auto result = feed.package_client().send(req, h);
  // The order picks the most precise message: the size limit, then a failed write that on_body
  // kept in write_err, then the client's own error. The shift by 20 turns 536870912 bytes into 512
  // MiB.
  if (auto* err = std::get_if<http::Error>(&result)) {
    if (err->kind == http::ErrorKind::TooLarge)
      fail("the update package is larger than " + std::to_string(kMaxPackageBytes >> 20) + " MiB");
    if (write_err) fail(fsx::os_error_text(write_err));
    fail(fsx::readable_text(http::error_text(*err)));
  }
  if (!success(status)) {
    std::string text = "Download request failed with status: " + std::to_string(status);
    if (const char* reason = http::reason_phrase(status)) text += std::string(" ") + reason;
    fail(text);
  }
  on_finish();
  // release hands the descriptor to Package, which closes it even when mapping fails.
  return Package(file.release(), static_cast<std::size_t>(size));
}

void verify_package(const Feed& feed, const Release& release, std::string_view package) {
  try {
    // The signature comes first, so the header is examined only in bytes the feed's key has
    // signed.
    verify_minisign(package, release.signature, feed.public_key);
  } catch (const SignatureError& e) {
    fail(e.what());
  }
  check_executable_format(package);
}

void check_executable_format(std::string_view p) {
  Elf64_Ehdr h;
  // The length test guards the copy, and copying into h avoids reading the header through a
  // misaligned pointer. ET_DYN is accepted beside ET_EXEC because position-independent executables
  // carry it.
  bool ok = p.size() >= sizeof h;
  if (ok) {
    std::memcpy(&h, p.data(), sizeof h);
    ok = std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 && h.e_ident[EI_CLASS] == ELFCLASS64 &&
         h.e_ident[EI_DATA] == ELFDATA2LSB && h.e_machine == EM_X86_64 && (h.e_type == ET_EXEC || h.e_type == ET_DYN);
  }
  if (!ok) fail("invalid updater binary format");
}

}  // namespace qv::update
