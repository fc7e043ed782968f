#include "forge/studio_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <mutex>

#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"
#include "pty/env.hpp"

namespace qv::studio {
namespace {

namespace fs = std::filesystem;
using fsx::UniqueFd;

constexpr const char* kMediaState = "media.json";
constexpr const char* kStudios = "studios";
constexpr const char* kSnapshot = "snapshot.json";
constexpr const char* kMedia = "media";

void check_id(const std::string& id) {
  if (!valid_workspace_id(id)) fsx::fail("invalid workspace id");
}

void check_app_data(const fs::path& app_data) {
  if (app_data.empty()) fsx::fail("unknown path");
}

// The application data folder, created first when `create` is set; an invalid handle when it
// is missing and `create` is not set.
UniqueFd open_app_data(const fs::path& app_data, bool create) {
  if (create) {
    std::error_code ec;
    fs::create_directories(app_data, ec);
    if (ec) fsx::fail_errno(ec.value());
  }
  UniqueFd fd(::open(app_data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() && !(fsx::is_not_found(errno) && !create)) fsx::fail_errno(errno);
  return fd;
}

// Opens the folders `parts` one below the other from `base`, never through a link; with
// `create`, a missing one is made. Without it, an invalid handle when one is missing.
UniqueFd open_below(UniqueFd base, std::initializer_list<const char*> parts, bool create) {
  for (const char* part : parts) {
    if (!base.valid()) return base;
    if (create && ::mkdirat(base.get(), part, 0777) != 0 && errno != EEXIST) fsx::fail_errno(errno);
    UniqueFd next(::openat(base.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() && !(fsx::is_not_found(errno) && !create)) fsx::fail_errno(errno);
    base = std::move(next);
  }
  return base;
}

UniqueFd open_studio(const fs::path& app_data, const std::string& id, bool create) {
  return open_below(open_app_data(app_data, create), {kStudios, id.c_str()}, create);
}

// Paths go back to the page as text: "/" between the parts, never a trailing one.
std::string path_text(const fs::path& app_data, const std::string& id) {
  std::string base = fsx::utf8_lossy(app_data.string());
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + kStudios + "/" + id + "/" + kMedia;
}

std::optional<std::string> load_from(const UniqueFd& dir, const char* name) {
  if (!dir.valid()) return std::nullopt;
  auto text = fsx::read_regular_file(dir.get(), name);
  if (text && !fsx::is_valid_utf8(*text)) fsx::fail("stream did not contain valid UTF-8");
  return text;
}

// Only a regular file is copied: a pipe or a device would hold the window until a writer
// came, and a folder is not a medium.
bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Replaces a document, then removes the temporary copies of it that saves cut short by the
// end of the process left behind (a snapshot with its media can weigh megabytes). Saves are
// taken one at a time, so that no save's temporary file is taken for a leftover.
std::mutex g_save_mu;
void replace_document(int dir, const char* name, std::string_view data) {
  std::lock_guard lock(g_save_mu);
  fsx::replace_file(dir, name, data);
  fsx::remove_replace_leftovers(dir, name);
}

}  // namespace

bool valid_workspace_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string copy_extension(std::string_view source_path) {
  const std::size_t slash = source_path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? source_path : source_path.substr(slash + 1);
  if (name.empty() || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext(name.substr(dot + 1));
  if (!fsx::is_valid_utf8(ext)) return {};
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

void save_media_state(const fs::path& app_data, std::string_view data) {
  check_app_data(app_data);
  UniqueFd dir = open_app_data(app_data, true);
  replace_document(dir.get(), kMediaState, data);
}

std::optional<std::string> load_media_state(const fs::path& app_data) {
  check_app_data(app_data);
  return load_from(open_app_data(app_data, false), kMediaState);
}

void save_snapshot(const fs::path& app_data, const std::string& ws_id, std::string_view data) {
  check_id(ws_id);
  check_app_data(app_data);
  UniqueFd dir = open_studio(app_data, ws_id, true);
  replace_document(dir.get(), kSnapshot, data);
}

std::optional<std::string> load_snapshot(const fs::path& app_data, const std::string& ws_id) {
  check_id(ws_id);
  check_app_data(app_data);
  return load_from(open_studio(app_data, ws_id, false), kSnapshot);
}

void delete_studio(const fs::path& app_data, const std::string& ws_id) {
  check_id(ws_id);
  check_app_data(app_data);
  UniqueFd studios = open_below(open_app_data(app_data, false), {kStudios}, false);
  if (!studios.valid()) return;
  struct stat st {};
  if (::fstatat(studios.get(), ws_id.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (fsx::is_not_found(errno)) return;
    fsx::fail_errno(errno);
  }
  // Something else planted under the studio's name goes too; a link is removed, not followed.
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(studios.get(), ws_id.c_str(), 0) != 0 && !fsx::is_not_found(errno)) fsx::fail_errno(errno);
    return;
  }
  fsx::remove_tree(studios.get(), ws_id.c_str());
}

std::string copy_media(const fs::path& app_data, const std::string& ws_id, const std::string& source_path) {
  const std::string not_a_file = "source not a file: " + source_path;
  if (!is_regular(source_path)) fsx::fail(not_a_file);
  check_id(ws_id);
  check_app_data(app_data);
  UniqueFd media = open_below(open_studio(app_data, ws_id, true), {kMedia}, true);

  // Opened without waiting, and checked again: the file may have been swapped meanwhile.
  UniqueFd in(::open(source_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) fsx::fail_errno(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) fsx::fail_errno(errno);
  if (!S_ISREG(st.st_mode)) fsx::fail(not_a_file);

  const std::string ext = copy_extension(source_path);
  std::string name;
  UniqueFd out;
  // A fresh name, created exclusively: nothing that stands there is written through.
  for (int attempt = 0; !out.valid(); ++attempt) {
    name = pty::new_uuid_v4() + (ext.empty() ? "" : "." + ext);
    out = UniqueFd(::openat(media.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid() && (errno != EEXIST || attempt > 8)) fsx::fail_errno(errno);
  }
  try {
    fsx::copy_contents(in.get(), out.get());
    if (::fchmod(out.get(), st.st_mode & 0777) != 0) fsx::fail_errno(errno);
  } catch (...) {
    ::unlinkat(media.get(), name.c_str(), 0);
    throw;
  }
  return path_text(app_data, ws_id) + "/" + name;
}

std::string media_dir_path(const fs::path& app_data, const std::string& ws_id) {
  check_id(ws_id);
  check_app_data(app_data);
  open_below(open_studio(app_data, ws_id, true), {kMedia}, true);
  return path_text(app_data, ws_id);
}

}  // namespace qv::studio
