/*
 * Takes a download from a page's suggestion to a finished file. A Book entry holds the view's
 * question until it is answered, and then the download until it ends. On disk, stage makes a
 * private folder, and place moves the finished file out of it under the first numbered name that
 * is free. Book and the file functions share no state, so the caller has to report the end of a
 * download to the one and place or discard its folder through the other.
 */
#include "browser/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "browser/url.hpp"

namespace qv::browser::downloads {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxExtensionBytes = 20;
// Names tried before a download gives up on finding a free one.
constexpr unsigned kMaxNumber = 9999;

// Where the extension starts ("report.pdf" at 6, "archive.tar.gz" at 7), or npos for none.
std::size_t extension_at(std::string_view name) {
  auto dot = name.rfind('.');
  // A dot at 0 starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  auto before = name.substr(0, dot);
  // More than 4 bytes, so that something stays before ".tar": "a.tar.gz" splits at 1, but
  // ".tar.gz" at 4, before ".gz".
  if (before.size() > 4 && before.substr(before.size() - 4) == ".tar") return dot - 4;
  return dot;
}

// The start of `text` of at most `max` bytes, not ending inside a UTF-8 character.
std::string_view cut(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[at] is the first byte left out. While it continues a character, the cut moves back: with
  // a two-byte character at 199 and a limit of 200, 199 bytes stay.
  std::size_t at = max;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at);
}

std::string error_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

std::string safe_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    name += (u < 0x20 || u == 0x7F) ? '_' : c;
  }
  std::size_t start = name.find_first_not_of(" .");
  // Also catches an empty name and names of dots alone, so "." and ".." never come back as a file
  // name.
  if (start == std::string::npos) return "download";
  name.erase(0, start);
  name.erase(name.find_last_not_of(" .") + 1);
  if (name.size() > kMaxNameBytes) {
    const std::size_t ext = extension_at(name);
    // A longer "extension" is cut like the rest of the name. A kept one starts after the cut, so
    // nothing is doubled: 300 bytes ending in ".pdf" become 196 plus 4.
    std::string tail = ext != std::string::npos && name.size() - ext <= kMaxExtensionBytes ? name.substr(ext) : "";
    name = std::string(cut(name, kMaxNameBytes - tail.size())) + tail;
  }
  return name;
}

std::string numbered(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t ext = extension_at(name);
  std::string mark = " (" + std::to_string(n) + ")";
  if (ext == std::string_view::npos) return std::string(name) + mark;
  return std::string(name.substr(0, ext)) + mark + std::string(name.substr(ext));
}

std::string host_of(std::string_view page_uri) {
  const UrlParse parsed = parse_absolute_url(page_uri);
  const auto* text = std::get_if<std::string>(&parsed.result);
  if (!text) return {};
  const auto slashes = text->find("://");
  if (slashes == std::string::npos) return {};
  std::string_view rest = std::string_view(*text).substr(slashes + 3);
  // The path goes first, so that an "@" or ":" in it is not taken for the user part or the port.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // The port goes; an IPv6 address keeps its brackets.
  const auto close = rest.rfind(']');
  // Only a colon after the bracket starts a port: "[::1]:8080" gives "[::1]", and "[::1]" stays
  // whole.
  if (auto colon = rest.rfind(':'); colon != std::string_view::npos && (close == std::string_view::npos || colon > close))
    rest = rest.substr(0, colon);
  return std::string(rest);
}

Book::Start Book::started(std::uint64_t id, const std::string& label) {
  // Checked before the entry is made, so a refused download leaves nothing in the book.
  if (question_of(label)) return Start::kRefuse;
  entries_[id] = Entry{label, true};
  return Start::kAsk;
}

bool Book::answered(std::uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.asked) return false;
  // The entry stays until ended is called, but no longer blocks the view's next question.
  it->second.asked = false;
  return true;
}

void Book::ended(std::uint64_t id) { entries_.erase(id); }

std::vector<std::uint64_t> Book::of_view(const std::string& label) const {
  std::vector<std::uint64_t> out;
  for (const auto& [id, e] : entries_)
    if (e.label == label) out.push_back(id);
  return out;
}

std::optional<std::uint64_t> Book::question_of(const std::string& label) const {
  for (const auto& [id, e] : entries_)
    if (e.label == label && e.asked) return id;
  return std::nullopt;
}

Result<Staging> stage(const fs::path& folder) {
  // Makes only the last folder of the path; a missing parent is an error.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    return error_text("cannot make the download folder " + folder.string(), errno);
  std::string dir = (folder / ".quorvale-download-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in `dir`, which the next line relies on.
  if (!::mkdtemp(dir.data())) return error_text("cannot write into the download folder " + folder.string(), errno);
  return Staging{dir, fs::path(dir) / "download"};
}

std::string free_name(const fs::path& folder, const std::string& name) {
  struct stat st {};
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = numbered(name, n);
    // lstat sees a dangling link as taken, and so does any error but ENOENT. The answer may be
    // outdated by the time it is used, which is why place searches again.
    if (::lstat((folder / candidate).c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return numbered(name, kMaxNumber + 1);
}

Result<fs::path> place(const Staging& staging, const fs::path& folder, const std::string& name) {
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const fs::path target = folder / numbered(name, n);
    // Neither call replaces an entry that is there, nor follows a link at the target.
    int rc = ::renameat2(AT_FDCWD, staging.file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace move: a hard link is made only where no entry is.
      rc = ::link(staging.file.c_str(), target.c_str());
      // The file has two names after the link; dropping the staging one completes the move.
      if (rc == 0) ::unlink(staging.file.c_str());
    }
    if (rc == 0) {
      discard(staging);
      return target;
    }
    // Only a taken name leads to the next number. After an error the staging folder is still there
    // for the caller to discard.
    if (errno != EEXIST) return error_text("cannot move the download to " + target.string(), errno);
  }
  return std::string("no free name for ") + name + " in " + folder.string();
}

void discard(const Staging& staging) {
  std::error_code ec;
  // Removes links themselves, never what they point at.
  fs::remove_all(staging.dir, ec);
}

}  // namespace qv::browser::downloads
