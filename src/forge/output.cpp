/*
 * Picks the folder for the forge's results, writes results into new files there, and turns image
 * files into data URLs. The two write_output_file overloads differ just in the callback they hand
 * to create_output_file, which finds a free name, runs the callback and removes the file again if
 * it fails. Nothing is kept between calls. Code after a fail() call counts on it not returning.
 */
#include "forge/output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"
#include "forge/gateway.hpp"
#include "vault/codec.hpp"
#include "vault/entries.hpp"

namespace qv::forge {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxReferenceImage = 33'554'432;

// The search resumes behind the inserted text, so a value that itself contains the token is not
// expanded again and the loop ends. `from` must not be empty: an empty string is found at every
// position.
void replace_all(std::string& s, std::string_view from, const std::string& to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

void expand(std::string& s, const char* var, std::string_view token) {
  const char* v = std::getenv(var);
  // An unset or non-UTF-8 variable leaves its token in place, and the remaining "%" then sends
  // resolve_output_dir to the default folder.
  if (v && fsx::is_valid_utf8(v)) replace_all(s, token, v);
}

const char* media_type(std::string ext) {
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  return nullptr;
}

}  // namespace

fs::path resolve_output_dir(std::string_view out_dir, const fs::path& app_data) {
  std::string dir = vault::trim_unicode(out_dir);
  if (dir.find("..") != std::string::npos) fail("Invalid output directory");
  const fs::path fallback = app_data / "forge";
  if (dir.empty()) return fallback;
  if (dir.find('%') == std::string::npos) return fs::path(dir);
  expand(dir, "APPDATA", "%APPDATA%");
  expand(dir, "USERPROFILE", "%USERPROFILE%");
  if (dir.find('%') != std::string::npos) return fallback;
  return fs::path(dir);
}

std::uint64_t unix_now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string image_data_url(const std::string& path) {
  auto dot = path.rfind('.');
  const char* type = media_type(dot == std::string::npos ? path : path.substr(dot + 1));
  if (!type) fail("Unsupported reference image type: " + path);
  // Takes the errno as an argument, so it is saved before building the message can change it.
  auto read_failure = [&](int err) { fail("Failed to read " + path + ": " + fsx::os_error_text(err)); };

  // Non-blocking, so that a FIFO under an image's name cannot hold the task.
  fsx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) read_failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) read_failure(errno);
  if (S_ISDIR(st.st_mode)) read_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) read_failure(EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReferenceImage) fail("Reference image too large (max 32 MB)");

  std::string bytes;
  // Sized once from fstat, after the limit check, so a file that grows later is read only up to
  // this size.
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_failure(errno);
    if (n == 0) break;  // the file shrank meanwhile: take what is there
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return std::string("data:") + type + ";base64," +
         vault::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

namespace {

// `fill` writes the content into the new file's descriptor and answers 0 or an errno.
template <class Fill>
std::string create_output_file(const fs::path& dir, const std::string& stem, const std::string& ext, Fill fill) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) fail(fsx::os_error_text(ec.value()));
  for (int n = 1;; ++n) {
    // Stem "a" with "mp4" tries a.mp4, a-2.mp4 and so on up to a-1000.mp4; if that is taken too,
    // EEXIST is reported.
    fs::path path = dir / (n == 1 ? stem + "." + ext : stem + "-" + std::to_string(n) + "." + ext);
    fsx::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      if (errno == EEXIST && n < 1000) continue;
      fail(fsx::os_error_text(errno));
    }
    int err = 0;
    try {
      err = fill(fd.get());
    } catch (...) {
      ::unlink(path.c_str());
      throw;
    }
    // Write errors the system held back can surface here, so the path is answered only once fsync
    // succeeds.
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    if (err) {
      ::unlink(path.c_str());
      fail(fsx::os_error_text(err));
    }
    return path_text(path);
  }
}

}  // namespace

std::string write_output_file(const fs::path& dir, const std::string& stem, const std::string& ext,
                              std::string_view bytes) {
  return create_output_file(dir, stem, ext, [&](int fd) { return fsx::write_all(fd, bytes); });
}

std::string write_output_file(const fs::path& dir, const std::string& stem, const std::string& ext, int source) {
  return create_output_file(dir, stem, ext, [&](int fd) {
    // A descriptor that was just written stands at its end, so it is rewound first; a source that
    // cannot seek, such as a pipe, fails with ESPIPE.
    if (::lseek(source, 0, SEEK_SET) != 0) return errno;
    fsx::copy_contents(source, fd);
    return 0;
  });
}

std::string path_text(const fs::path& p) { return fsx::utf8_lossy(p.native()); }

}  // namespace qv::forge
