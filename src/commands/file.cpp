// Plain file commands: reading and writing by path, the temporary folder and Downloads.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/register.hpp"
#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"
#include "lib/app_handle.hpp"

namespace qv {

using namespace qv::fsx;
namespace fs = std::filesystem;

namespace {

// The parts of a path between "/" and "\" separators, empty ones included.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

bool has_parent_segment(std::string_view path) {
  for (auto s : segments(path))
    if (s == "..") return true;
  return false;
}

// A name below Downloads: no absolute path, drive or share prefix, no leading "." part
// and no ".." part anywhere, so that it cannot lead out of the folder.
bool valid_download_name(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
  auto parts = segments(name);
  if (parts.front() == ".") return false;
  return !has_parent_segment(name);
}

// Opens the folder that holds `path` for replacing the file in it.
UniqueFd open_parent_dir(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) fail_errno(errno);
  return dir;
}

// The file is replaced whole through a temporary file beside it, never written through a
// link planted in its place.
void write_file(const std::string& path, std::string_view data) {
  std::string name = fs::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") fail_errno(EISDIR);
  replace_file(open_parent_dir(path).get(), name, data);
}

void create_parent_folders(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) fail_errno(ec.value());
}

std::string downloads_path(const AppHandle& app, const std::string& filename) {
  const fs::path dir = app.paths().downloads();
  if (dir.empty()) fail("unknown path");
  if (!valid_download_name(filename)) fail("invalid download filename: " + filename);
  return dir.string() + "/" + filename;
}

// Opens the private temporary folder, checking at the moment of use that it is a folder
// of ours that nobody else can write into.
UniqueFd open_private_temp(const fs::path& dir) {
  std::string err = ensure_private_dir(dir);
  if (!err.empty()) fail(err);
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) fail_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail_errno(errno);
  if (st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
    fail("temporary folder " + dir.string() + " is not a private folder of this user");
  return fd;
}

}  // namespace

void register_file_commands(CommandRegistry& registry) {
  registry.add("read_text_file", [](const Args& a, CallContext&) {
    // A link to a text file is read like the file (a linked kanban.json or .gitignore).
    auto text = read_regular_file(AT_FDCWD, a.text("path"), kReadLimit, /*follow_links=*/true);
    if (!text) return Answer::null();
    if (!is_valid_utf8(*text)) fail("stream did not contain valid UTF-8");
    return Answer::text(*text);
  });

  registry.add("write_project_file", [](const Args& a, CallContext&) {
    const std::string& path = a.text("path");
    if (has_parent_segment(path)) fail("Path traversal denied: path must not contain '..'");
    create_parent_folders(path);
    write_file(path, a.text("content"));
    return Answer::null();
  });

  registry.add("write_temp_file", [](const Args& a, CallContext& ctx) {
    const std::string& filename = a.text("filename");
    if (filename.find_first_of("/\\") != std::string::npos || filename == "..")
      fail("Invalid filename: must not contain path separators or '..'");
    const fs::path& dir = ctx.app.paths().temp;
    UniqueFd dfd = open_private_temp(dir);
    // Created for this user only, and never through a link.
    UniqueFd fd(::openat(dfd.get(), filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) fail_errno(errno);
    if (int err = write_all(fd.get(), a.text("content"))) fail_errno(err);
    return Answer::text(utf8_lossy((dir / filename).string()));
  });

  registry.add("save_to_downloads", [](const Args& a, CallContext& ctx) {
    std::string path = downloads_path(ctx.app, a.text("filename"));
    create_parent_folders(path);
    write_file(path, a.text("content"));
    return Answer::text(utf8_lossy(path));
  });

  registry.add("save_binary_to_downloads", [](const Args& a, CallContext& ctx) {
    std::string path = downloads_path(ctx.app, a.text("filename"));
    auto data = a.bytes("data");
    write_file(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    return Answer::text(utf8_lossy(path));
  });
}

}  // namespace qv
