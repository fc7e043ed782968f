/*
 * Carries out a workspace's file operations, from listing and reading to renaming, deleting and
 * duplicating, on paths given relative to a root. An operation turns root and path into a Resolved
 * through resolve_in_root, opens the folder holding the last part, and works on that name relative
 * to the open descriptor, so the path is not walked again between steps. Links in the last place
 * are looked at without being followed. Failures leave through fail or fail_errno, while a missing
 * file is an ordinary answer for reading and stat. Duplicating picks a free name first and then
 * copies by entry type, recursing into folders.
 */
#include "explorer/explorer.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "explorer/fs_util.hpp"
#include "explorer/root.hpp"
#include "explorer/utf8.hpp"
#include "pty/batcher.hpp"

namespace qv::explorer {

using namespace qv::fsx;

namespace {

// These texts are handed to fail() as they stand, while system errors go through fail_errno().
constexpr const char* kAlreadyExists = "ALREADY_EXISTS";
constexpr const char* kInvalidName = "INVALID_NAME";
constexpr const char* kModifiedSince = "MODIFIED_SINCE";


std::string last_extension_lower(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file rather than an extension, and a final dot has nothing after
  // it: ".png" and "a." both give an empty result, "Photo.JPG" gives "jpg" and "a.tar.gz" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext(name.substr(dot + 1));
  // Lowers ASCII letters by hand, so the result does not depend on the locale and bytes of
  // multi-byte characters stay as they are.
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// ---- Unicode white space at the ends of a name ----

bool is_white_space(char32_t c) {
  // Includes the no-break space (0xA0) and the ideographic space (0x3000), which a plain ASCII
  // test would miss. The zero-width space 0x200B lies just past the 0x2000 range and does not
  // count.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Does no checking of its own: len must be the non-zero length that utf8_sequence_length gave for
// s, because any value outside 1 to 3 is read as four bytes. For E3 80 80 with len 3 the parts are
// 3 << 12, 0 and 0, which make 0x3000.
char32_t decode_at(std::string_view s, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// ---- copying and removing trees without following links ----

void copy_regular(int src_parent, const char* src_name, int dst_parent, const char* dst_name) {
  // O_NOFOLLOW makes the open fail if a link has taken the file's place since the caller looked at
  // it, and O_NONBLOCK keeps a pipe put there from stalling the open until a writer comes.
  UniqueFd in(::openat(src_parent, src_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) fail_errno(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) fail_errno(errno);
  // O_EXCL refuses a name that is already taken instead of emptying that file. The copy stays
  // readable by its owner alone until its contents are complete.
  UniqueFd out(::openat(dst_parent, dst_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) fail_errno(errno);
  copy_contents(in.get(), out.get());
  // Set through fchmod because the umask does not apply to it. The mask drops the set-id and
  // sticky bits, so a source with mode 04755 gives a copy with 0755.
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) fail_errno(errno);
}

// Copies the link's target as text without looking at where it leads, so a dangling link is copied
// too, and a relative target is from then on read from the copy's own folder.
void copy_link(int src_parent, const char* src_name, int dst_parent, const char* dst_name) {
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlinkat(src_parent, src_name, target.data(), target.size());
  if (n < 0) fail_errno(errno);
  // readlinkat writes no terminator and returns the length, so the buffer is cut to that length.
  target.resize(static_cast<std::size_t>(n));
  if (::symlinkat(target.c_str(), dst_parent, dst_name) != 0) fail_errno(errno);
}

// Names the entry at which a tree copy stopped. The error number is a parameter because errno may
// change before the message is built.
[[noreturn]] void fail_walk(const std::string& path, int err) {
  fail("IO error for operation on " + display_path(path) + ": " + os_error_text(err));
}

// Copies the folder `src_name` (with everything under it: folders before their contents,
// links as links, special files left out) to `dst_name`, which must not exist yet.
void copy_tree(int src_parent, const char* src_name, int dst_parent, const char* dst_name, const std::string& src_path) {
  // The source is opened before the destination is made, so a folder that cannot be read leaves no
  // empty copy of itself behind.
  int fd = ::openat(src_parent, src_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail_walk(src_path, errno);
  struct stat dir_st {};
  if (::fstat(fd, &dir_st) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    fail_walk(src_path, err);
  }
  // From here the stream owns the descriptor, which is why the failure above had to close it by
  // hand.
  DirStream src{UniqueFd(fd)};
  // Owner-only until filled, so a folder copied read-only can still take its contents.
  if (::mkdirat(dst_parent, dst_name, 0700) != 0) fail_errno(errno);
  // O_PATH is enough here: the descriptor serves as the base for the *at calls and is not read
  // from.
  UniqueFd dst(::openat(dst_parent, dst_name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dst.valid()) fail_errno(errno);
  while (const char* n = src.next()) {
    // Built for error messages; the entries themselves are reached through the folder descriptors.
    std::string path = src_path + "/" + n;
    struct stat st {};
    if (::fstatat(src.fd(), n, &st, AT_SYMLINK_NOFOLLOW) != 0) fail_walk(path, errno);
    // Each level keeps its source and destination descriptors open during the recursion, so the
    // depth of the tree decides how many are in use at once.
    if (S_ISDIR(st.st_mode)) copy_tree(src.fd(), n, dst.get(), n, path);
    else if (S_ISREG(st.st_mode)) copy_regular(src.fd(), n, dst.get(), n);
    else if (S_ISLNK(st.st_mode)) copy_link(src.fd(), n, dst.get(), n);
    // Pipes, sockets and devices are not copied: reading them may never end.
  }
  // Has to come after the loop: a source mode of 0555 set earlier would refuse new entries. It
  // goes through "." because fchmod does not accept an O_PATH descriptor. Unlike copy_regular,
  // this keeps the set-id and sticky bits.
  if (::fchmodat(dst.get(), ".", dir_st.st_mode & 07777, 0) != 0) fail_errno(errno);
}


// Starts each answer of read_file; the kind ("missing", "media", "tooLarge", "binary" or "text")
// tells the caller which further fields to expect.
ojson read_kind(const char* kind) {
  ojson j = ojson::object();
  j["kind"] = kind;
  return j;
}

}  // namespace

// ---- name helpers -----------------------------------------------------------------------

std::string media_kind(std::string_view name) {
  // Extensions must be written in lower case to match the lowered one below. The array size must
  // equal the number of rows: a larger one would leave null pointers at the end, which the
  // comparison would then read.
  static const std::array<std::pair<const char*, const char*>, 21> table{{
      {"png", "image"}, {"jpg", "image"}, {"gif", "image"}, {"svg", "image"}, {"bmp", "image"},
      {"ico", "image"}, {"jpeg", "image"}, {"webp", "image"}, {"avif", "image"},
      {"mp4", "video"}, {"mov", "video"}, {"mkv", "video"}, {"avi", "video"}, {"m4v", "video"}, {"webm", "video"},
      {"mp3", "audio"}, {"wav", "audio"}, {"ogg", "audio"}, {"m4a", "audio"}, {"aac", "audio"}, {"flac", "audio"},
  }};
  std::string ext = last_extension_lower(name);
  if (ext.empty()) return {};
  for (const auto& [e, kind] : table)
    if (ext == e) return kind;
  return {};
}

std::string trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = utf8_sequence_length(s);
    // A length of zero means no readable character starts here, so trimming stops and the bytes
    // are kept.
    if (n == 0 || !is_white_space(decode_at(s, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Looks for the start of the last character by stepping back over continuation bytes, to at
    // most four bytes from the end. For "a" followed by E3 80 80, start moves from 3 to 1, the
    // tail is the three-byte 0x3000, and "a" remains.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::string_view tail = s.substr(start);
    std::size_t n = utf8_sequence_length(tail);
    // A length other than the tail's means that the end is not one whole character, so it is left
    // alone.
    if (n != tail.size() || !is_white_space(decode_at(tail, n))) break;
    s.remove_suffix(n);
  }
  return std::string(s);
}

// Accepts a single path component. Refusing both slashes keeps a new name from reaching into
// another folder, and the other rules keep out names that Windows cannot hold.
bool valid_entry_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    // Compared as unsigned, so the bytes of non-ASCII UTF-8 characters pass. The control test
    // comes first and already catches a NUL byte, which strchr would otherwise match at the end of
    // its list.
    if (c < 0x20 || std::strchr("\"*/:<>?\\|", c) != nullptr) return false;
  }
  if (name.back() == ' ' || name.back() == '.') return false;
  std::size_t dot = name.rfind('.');
  // Device names are reserved with an extension as well: "con.txt" has the stem "con" and is
  // refused, while "console.txt" passes.
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  static const char* const reserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                         "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                         "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (const char* r : reserved)
    if (eq_ignore_case(stem, r)) return false;
  return true;
}

// Puts the suffix before the last extension: "notes.txt" becomes "notes-copy.txt", then
// "notes-copy-2.txt", while ".env" becomes ".env-copy". Folders follow the same rule, so "v1.2"
// becomes "v1-copy.2".
std::string copy_name(std::string_view name, const std::vector<std::string>& taken) {
  std::size_t dot = name.rfind('.');
  std::string_view stem = name, ext;
  if (dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  // Ignores case, so the chosen name is also free on a file system that does not tell cases apart.
  auto clashes = [&](const std::string& c) {
    for (const auto& t : taken)
      if (eq_ignore_case(t, c)) return true;
    return false;
  };
  std::string candidate = std::string(stem) + "-copy" + std::string(ext);
  for (unsigned long long counter = 2; clashes(candidate); ++counter)
    candidate = std::string(stem) + "-copy-" + std::to_string(counter) + std::string(ext);
  return candidate;
}

// ---- commands ---------------------------------------------------------------------------

std::string list_dir(const std::string& root, const std::string& rel) {
  Resolved r = resolve_in_root(root, rel);
  UniqueFd parent = r.open_parent();
  DirStream d{open_dir_for_reading(parent.get(), r.name())};
  // Written as text straight away: a large folder would otherwise cost a JSON tree of
  // allocations to build and then to walk again for the answer, more than reading it.
  std::string out = "{\"entries\":[";
  std::size_t count = 0;
  bool truncated = false;
  while (const char* n = d.next()) {
    struct stat st {};
    // Describes a link itself: one that leads to a folder is listed with isDir false and the
    // link's own size.
    if (::fstatat(d.fd(), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A folder that can be read but not entered names its entries and tells nothing
      // more of them: that is an error, not an empty folder.
      if (errno == EACCES) fail_errno(errno);
      continue;  // an entry that vanished meanwhile is left out
    }
    // Tested before an entry is added, so a folder with exactly kListLimit entries is not marked
    // truncated; one more sets the flag. Vanished entries have not been counted.
    if (count == kListLimit) {
      truncated = true;
      break;
    }
    bool is_dir = S_ISDIR(st.st_mode);
    out += count++ ? ",{\"name\":" : "{\"name\":";
    std::string_view name(n);
    // A file name may be any bytes, but the answer must be valid JSON text, so other names are
    // converted with loss.
    if (is_valid_utf8(name)) pty::append_json_string(out, name);
    else pty::append_json_string(out, utf8_lossy(name));
    out += is_dir ? ",\"isDir\":true,\"size\":" : ",\"isDir\":false,\"size\":";
    append_json_double(out, is_dir ? 0.0 : static_cast<double>(st.st_size));
    out += ",\"mtimeMs\":";
    append_json_double(out, time_to_ms(st.st_mtim));
    out += '}';
  }
  out += truncated ? "],\"truncated\":true}" : "],\"truncated\":false}";
  return out;
}

ojson read_file(const std::string& root, const std::string& rel) {
  Resolved r = resolve_in_root(root, rel);
  int err = 0;
  UniqueFd parent = r.open_parent(&err);
  if (!parent.valid()) {
    // A missing parent folder gets the same answer as a missing file.
    if (is_not_found(err)) return read_kind("missing");
    fail_errno(err);
  }
  struct stat st {};
  if (::fstatat(parent.get(), r.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (is_not_found(errno)) return read_kind("missing");
    fail_errno(errno);
  }
  // A link here was swapped in after resolution: never follow it.
  if (S_ISLNK(st.st_mode)) fail_errno(ELOOP);
  if (S_ISDIR(st.st_mode)) fail(kInvalidPath);
  // The extension decides before the size limit is applied, so a large video is answered with its
  // path and size instead of "tooLarge", and its bytes are not read here.
  std::string media = media_kind(r.name());
  if (!media.empty()) {
    ojson j = read_kind("media");
    j["media"] = media;
    j["path"] = display_path(r.path());
    j["size"] = static_cast<double>(st.st_size);
    j["mtimeMs"] = time_to_ms(st.st_mtim);
    return j;
  }
  // Pipes, sockets and devices have no contents to edit, and reading them may never end.
  if (!S_ISREG(st.st_mode)) fail(kInvalidPath);
  // A file of exactly kTextLimit bytes is still read.
  if (static_cast<std::uint64_t>(st.st_size) > kTextLimit) {
    ojson j = read_kind("tooLarge");
    j["size"] = static_cast<double>(st.st_size);
    return j;
  }
  UniqueFd fd(::openat(parent.get(), r.name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (is_not_found(errno)) return read_kind("missing");
    fail_errno(errno);
  }
  struct stat now {};
  // The name may have been given to something else between the look above and the open, so the
  // type is checked again on the descriptor that will be read.
  if (::fstat(fd.get(), &now) != 0) fail_errno(errno);
  if (!S_ISREG(now.st_mode)) fail(kInvalidPath);
  std::string bytes = read_all(fd.get());
  // Just the first kBinarySniff bytes are searched for a NUL. UTF-16 text with ASCII characters
  // near its start therefore counts as binary.
  if (std::string_view(bytes).substr(0, kBinarySniff).find('\0') != std::string_view::npos) return read_kind("binary");
  ojson j = read_kind("text");
  j["content"] = utf8_lossy(bytes);
  // This is the time taken before reading. If the file changes during the read, the caller holds
  // the older time, and a later write_file that expects it can notice the change.
  j["mtimeMs"] = time_to_ms(st.st_mtim);
  return j;
}

ojson write_file(const std::string& root, const std::string& rel, std::string_view content,
                 std::optional<double> expected_mtime_ms) {
  Resolved r = resolve_in_root(root, rel);
  UniqueFd parent = r.open_parent();
  if (expected_mtime_ms) {
    struct stat st {};
    // Times less than one millisecond apart count as equal, which absorbs rounding in the caller's
    // number: 1000.4 against an expected 1000.0 passes, 1001.0 is refused. A missing file passes
    // and is created below; a link passes here but is refused by O_NOFOLLOW.
    if (::fstatat(parent.get(), r.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) &&
        std::fabs(time_to_ms(st.st_mtim) - *expected_mtime_ms) >= 1.0) {
      fail(kModifiedSince);
    }
  }
  // O_NONBLOCK: a pipe without a reader fails instead of stalling the caller.
  UniqueFd fd(::openat(parent.get(), r.name(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.valid()) fail_errno(errno);
  // write_all returns an error number, with zero for success.
  if (int e = write_all(fd.get(), content)) fail_errno(e);
  struct stat st {};
  // Read after the write, so the caller gets the new time to pass as the expected one for its next
  // write.
  if (::fstat(fd.get(), &st) != 0) fail_errno(errno);
  return serialize_file_stat(time_to_ms(st.st_mtim), static_cast<double>(st.st_size));
}

ojson stat_entry(const std::string& root, const std::string& rel) {
  Resolved r = resolve_in_root(root, rel);
  int err = 0;
  UniqueFd parent = r.open_parent(&err);
  if (!parent.valid()) {
    // Null tells the caller that nothing is there; other errors are still reported as failures.
    if (is_not_found(err)) return nullptr;
    fail_errno(err);
  }
  struct stat st {};
  if (::fstatat(parent.get(), r.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (is_not_found(errno)) return nullptr;
    fail_errno(errno);
  }
  if (S_ISLNK(st.st_mode)) fail_errno(ELOOP);
  return serialize_file_stat(time_to_ms(st.st_mtim), static_cast<double>(st.st_size));
}

ojson create_file(const std::string& root, const std::string& rel) {
  Resolved r = resolve_in_root(root, rel);
  UniqueFd parent = r.open_parent();
  struct stat st {};
  // Looks without following, so a dangling link counts as an existing entry too.
  if (::fstatat(parent.get(), r.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) fail(kAlreadyExists);
  // Exclusive: an entry that appears meanwhile is refused, never emptied or followed.
  UniqueFd fd(::openat(parent.get(), r.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    if (errno == EEXIST) fail(kAlreadyExists);
    fail_errno(errno);
  }
  if (::fstat(fd.get(), &st) != 0) fail_errno(errno);
  return serialize_file_stat(time_to_ms(st.st_mtim), static_cast<double>(st.st_size));
}

ojson create_dir(const std::string& root, const std::string& rel) {
  Resolved r = resolve_in_root(root, rel);
  UniqueFd parent = r.open_parent();
  struct stat st {};
  if (::fstatat(parent.get(), r.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) fail(kAlreadyExists);
  // mkdirat is exclusive by itself, so EEXIST covers an entry made since the look above. The umask
  // narrows the mode.
  if (::mkdirat(parent.get(), r.name(), 0777) != 0) {
    if (errno == EEXIST) fail(kAlreadyExists);
    fail_errno(errno);
  }
  return nullptr;
}

ojson rename_entry(const std::string& root, const std::string& rel, const std::string& new_name) {
  // Trimmed before the check, so spaces around a typed name are forgiven and a name made up of
  // white space ends as an empty one, which is refused.
  std::string name = trim_unicode_space(new_name);
  if (!valid_entry_name(name)) fail(kInvalidName);
  // The result is dropped: the call is there for its failure, because the resolution below leaves
  // a link in the last part unfollowed.
  resolve_in_root(root, rel);
  // A link is renamed itself, not the place it leads to.
  Resolved entry = resolve_in_root(root, rel, Follow::NotLast);
  // The root has no folder to be renamed in.
  if (entry.is_root()) fail(kInvalidPath);
  // Rebuilt from its parsed parts, so that the comparison with new_rel does not depend on how the
  // caller spelled the path.
  std::string old_rel = join_rel(parse_rel(rel));
  std::string new_rel = sibling_rel(old_rel, name);
  if (new_rel == old_rel) return rel;
  resolve_in_root(root, new_rel);
  const std::string& current = entry.parts.back();
  for (const auto& n : list_sibling_names(entry)) {
    // Skipping names that match the current one lets a change of case alone through, such as
    // readme.md to README.md. A different entry that matches the new name in any case is refused.
    if (eq_ignore_case(n, current)) continue;
    if (eq_ignore_case(n, name)) fail(kAlreadyExists);
  }
  UniqueFd parent = entry.open_parent();
  // Never replaces: on a case-sensitive file system readme.md and README.md can both
  // exist, and renaming one onto the other must not destroy it.
  if (::renameat2(parent.get(), entry.name(), parent.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) fail(kAlreadyExists);
    if (errno != EINVAL) fail_errno(errno);
    // A file system without no-replace renames.
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) fail(kAlreadyExists);
    if (::renameat(parent.get(), entry.name(), parent.get(), name.c_str()) != 0) fail_errno(errno);
  }
  return new_rel;
}

ojson delete_entry(const std::string& root, const std::string& rel) {
  if (rel.empty()) fail(kInvalidPath);
  resolve_in_root(root, rel);
  // A link is removed itself, never what it leads to.
  Resolved entry = resolve_in_root(root, rel, Follow::NotLast);
  // "." names the root: removing the whole workspace is never what a delete in it means.
  if (entry.is_root()) fail(kInvalidPath);
  UniqueFd parent = entry.open_parent();
  struct stat st {};
  if (::fstatat(parent.get(), entry.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail_errno(errno);
  // The type comes from the entry itself, so a link to a folder goes to unlinkat, which without
  // flags does not remove folders.
  if (S_ISDIR(st.st_mode)) {
    remove_tree(parent.get(), entry.name());
  } else if (::unlinkat(parent.get(), entry.name(), 0) != 0) {
    fail_errno(errno);
  }
  return nullptr;
}

ojson duplicate_entry(const std::string& root, const std::string& rel) {
  resolve_in_root(root, rel);
  Resolved entry = resolve_in_root(root, rel, Follow::NotLast);
  // A copy of the root would land inside the root and be copied again.
  if (entry.is_root()) fail(kInvalidPath);
  std::string candidate = copy_name(entry.parts.back(), list_sibling_names(entry));
  // The copy lands beside its source: "src/a.txt" gives "src/a-copy.txt", which is also the path
  // returned.
  std::string new_rel = sibling_rel(join_rel(parse_rel(rel)), candidate);
  Resolved dest = resolve_in_root(root, new_rel);
  UniqueFd src_parent = entry.open_parent();
  struct stat st {};
  if (::fstatat(src_parent.get(), entry.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail_errno(errno);
  UniqueFd dst_parent = dest.open_parent();
  // Each copy function refuses an existing destination, so a name taken after copy_name chose it
  // ends in an error and is not overwritten.
  if (S_ISDIR(st.st_mode)) copy_tree(src_parent.get(), entry.name(), dst_parent.get(), dest.name(), entry.path());
  else if (S_ISREG(st.st_mode)) copy_regular(src_parent.get(), entry.name(), dst_parent.get(), dest.name());
  else if (S_ISLNK(st.st_mode)) copy_link(src_parent.get(), entry.name(), dst_parent.get(), dest.name());
  else fail(kInvalidPath);
  return new_rel;
}

}  // namespace qv::explorer
