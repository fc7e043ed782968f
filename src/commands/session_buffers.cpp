// Scrollback buffer files: the text of each session's scrollback, saved when the
// application shuts down, read back by a terminal view of the same run, and removed by a
// clean-up at start-up once old.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "commands/register.hpp"
#include "explorer/fs_util.hpp"
#include "lib/app_handle.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Session ids are lower-case hyphenated UUIDs; nothing else may name a file.
bool valid_session_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

constexpr const char* kInvalidId = "Invalid session ID";

fs::path buffers_dir(const AppHandle& app) { return app.paths().app_data / "session-buffers"; }

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return false;
    if (i + len > s.size() || byte(i + 1) < lo || byte(i + 1) > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if ((byte(i + k) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The folder of the scrollback files, opened without following a link in its place.
fsx::UniqueFd open_buffers_dir(const fs::path& dir) {
  return fsx::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Answer save(const Args& args, CallContext& ctx) {
  const std::string& id = args.text("sessionId");
  if (!valid_session_id(id)) return Answer::error(kInvalidId);
  const fs::path dir = buffers_dir(ctx.app);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Answer::error(os_error(ec.value()));
  fsx::UniqueFd dfd = open_buffers_dir(dir);
  if (!dfd.valid()) return Answer::error(os_error(errno));
  // The scrollback is the user's own terminal text, kept private. Replaced through a
  // temporary file: a link or a pipe planted as <id>.buf is replaced, never written into.
  fsx::replace_file(dfd.get(), id + ".buf", args.text("data"), 0600);
  return Answer::null();
}

Answer load(const Args& args, CallContext& ctx) {
  const std::string& id = args.text("sessionId");
  if (!valid_session_id(id)) return Answer::error(kInvalidId);
  fsx::UniqueFd dfd = open_buffers_dir(buffers_dir(ctx.app));
  if (!dfd.valid()) {
    if (fsx::is_not_found(errno)) return Answer::null();
    return Answer::error(os_error(errno));
  }
  auto text = fsx::read_regular_file(dfd.get(), id + ".buf");
  if (!text) return Answer::null();
  if (!valid_utf8(*text)) return Answer::error("stream did not contain valid UTF-8");
  return Answer::text(*text);
}

// "name.buf" with a dot that is not the name's first character; letter case counts.
bool has_buf_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "buf";
}

std::int64_t to_ns(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

Answer cleanup(const Args& args, CallContext& ctx) {
  const std::uint64_t max_age_days = args.u64("maxAgeDays");
  const fs::path dir = buffers_dir(ctx.app);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return Answer::value(json(0));

  timespec now_ts{};
  ::clock_gettime(CLOCK_REALTIME, &now_ts);
  const std::int64_t now = to_ns(now_ts);
  // Limit in nanoseconds; a limit beyond what the clock can express keeps every file.
  constexpr std::int64_t kDayNs = 86'400LL * 1'000'000'000LL;
  const std::int64_t limit = max_age_days > std::uint64_t(std::numeric_limits<std::int64_t>::max() / kDayNs)
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : std::int64_t(max_age_days) * kDayNs;

  DIR* d = ::opendir(dir.c_str());
  if (!d) return Answer::error(os_error(errno));
  const int dfd = ::dirfd(d);
  std::uint64_t removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (!has_buf_extension(name)) continue;
    struct stat es {};
    if (::fstatat(dfd, e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::int64_t mtime = to_ns(es.st_mtim);
    if (mtime > now) continue;
    if (now - mtime > limit && ::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return Answer::value(json(removed));
}

}  // namespace

void register_session_buffer_commands(CommandRegistry& registry) {
  registry.add("save_session_buffer", save);
  registry.add("load_session_buffer", load);
  registry.add("cleanup_session_buffers", cleanup);
}

}  // namespace qv
