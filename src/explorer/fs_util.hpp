#pragma once
// Small pieces the file commands share: owned descriptors, the system's error text, and
// the exception that carries a command's error text out of the file code.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace qv::fsx {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// "<the system's message> (os error N)", the text every failed file operation answers.
std::string os_error_text(int err);

// A command's error text, thrown from deep inside the file code; the dispatcher turns
// it into the command's error answer unchanged.
class FsError : public std::runtime_error {
 public:
  explicit FsError(const std::string& text) : std::runtime_error(text) {}
};

[[noreturn]] inline void fail(const std::string& text) { throw FsError(text); }
[[noreturn]] inline void fail_errno(int err) { throw FsError(os_error_text(err)); }

// The target does not exist, or a folder on its way is missing or is no folder.
inline bool is_not_found(int err) { return err == ENOENT || err == ENOTDIR; }

// Reads the whole file behind `fd` from its current position.
std::string read_all(int fd);
// Writes all of `data`; returns 0 or the errno of the failure.
int write_all(int fd, std::string_view data);

// The largest file a whole-file read takes: far above any text, scrollback or document the
// application opens, far below what would exhaust memory.
inline constexpr std::uint64_t kReadLimit = 64ull * 1024 * 1024;

// Reads the regular file `name` of the folder `dirfd` (or a path, with AT_FDCWD) whole.
// A link in the last place is refused unless `follow_links` (then its target is read), a
// pipe, socket or device is refused without waiting on it, and so is a file above `limit`
// bytes. nullopt when nothing is there (or a folder on the way is missing, or a followed
// link leads nowhere); throws FsError with the reason otherwise.
std::optional<std::string> read_regular_file(int dirfd, const std::string& name, std::uint64_t limit = kReadLimit,
                                             bool follow_links = false);

// Replaces the file `name` of the folder `dirfd` with `data`: written to a new file beside
// it, flushed to disk, then renamed over it, so that a reader sees the old text or the new,
// a crash leaves one of them, and a link planted at `name` is replaced, never written
// through. An existing file keeps its permissions; a new one gets `mode` (less the umask).
// Throws FsError.
void replace_file(int dirfd, const std::string& name, std::string_view data, mode_t mode = 0666);
// Removes the temporary files that replace_file(dirfd, name, ...) leaves behind when the
// process dies before its rename: exactly the names it gives them, nothing else. A failure
// to remove one is no failure of the caller.
void remove_replace_leftovers(int dirfd, const std::string& name);


// A folder opened for reading its entries, closed with its stream.
class DirStream {
 public:
  // Takes ownership of `fd` (an O_RDONLY folder handle).
  explicit DirStream(UniqueFd fd) {
    d_ = ::fdopendir(fd.get());
    if (!d_) fail_errno(errno);
    fd.release();
  }
  ~DirStream() { ::closedir(d_); }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  int fd() const { return ::dirfd(d_); }
  // The next entry's name other than "." and "..", or nullptr at the end.
  const char* next() {
    for (;;) {
      struct dirent* e = ::readdir(d_);
      if (!e) return nullptr;
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      return n;
    }
  }

 private:
  DIR* d_ = nullptr;
};

// A folder below `parent` opened for reading its entries; a link in its place is refused.
UniqueFd open_dir_for_reading(int parent, const char* name);

// Removes the folder `name` of `parent` with everything under it; links are removed,
// never followed.
void remove_tree(int parent, const char* name);

// Copies everything from `in` (from its position) to `out`, in the kernel where it can.
void copy_contents(int in, int out);

// A new file without a name in the system's temporary folder, open for reading and
// writing (only this process can reach it; it is gone when closed). Throws FsError.
UniqueFd anonymous_temp_file();

// Appends `v` as the JSON writer writes a double: the shortest text that reads back the
// same, a whole number keeping ".0".
void append_json_double(std::string& out, double v);

// Whole milliseconds since 1970 of a file time; fractions are dropped and any time
// before 1970 gives 0.
double time_to_ms(const struct timespec& t);

}  // namespace qv::fsx
