/*
 * Lists an agent's past conversations by walking its log folders under the home directory.
 * scan_conversations picks the root and one of three scanners, which append to a shared list that
 * is sorted afterwards. The scanners differ in where they find the working directory: scan_claude
 * compares folder names, scan_codex reads the first record of a log, and scan_grok searches the
 * log's JSON for known keys. Comparisons run on normalised keys from directory_key or
 * project_folder_key, so both sides must pass through the same function. Folders and files that
 * cannot be read are skipped without an error.
 */
#include "agents/conversation_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <unicode/ucasemap.h>

#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"

namespace qv::agents {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Longest first line, and largest whole log, the scan reads; anything larger is passed over.
constexpr std::size_t kMaxLineBytes = 16u << 20;
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr std::size_t kReadChunk = 8 * 1024;
// Folders below the grok root that are still listed, and the file count after which no
// further folder is.
constexpr int kGrokMaxDepth = 4;
constexpr std::size_t kGrokMaxFiles = 2000;

// Lets a unique_ptr own the directory stream, so that each return path closes it; unique_ptr does
// not call the deleter for a null handle.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The raw name is kept beside the path because the scanners test its bytes for encoding, extension
// and id before touching the file.
struct Listed {
  std::string name;
  fs::path path;
};

// The folder's entries in listing order, "." and ".." left out; nullopt when it cannot be listed.
std::optional<std::vector<Listed>> list_dir(const fs::path& dir) {
  DirHandle d(::opendir(dir.c_str()));
  if (!d) return std::nullopt;
  std::vector<Listed> out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back({std::string(name), dir / e->d_name});
  }
  return out;
}

// The folders a walk has listed, by device and inode, so that folder links (which are
// followed) never lead it round a loop or through one folder twice.
class Visited {
 public:
  // True the first time the folder at `dir` is seen.
  bool first_time(const fs::path& dir) {
    struct stat st {};
    // stat resolves links, so a link and its target give the same device and inode. A folder that
    // cannot be examined counts as already seen and is not entered.
    if (::stat(dir.c_str(), &st) != 0) return false;
    return seen_.emplace(st.st_dev, st.st_ino).second;
  }

 private:
  // Inode numbers are unique only within one device, hence the pair.
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// A directory, links followed.
bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file, links followed.
bool is_regular(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Without the clamp, a time before 1970 would wrap to a huge unsigned number and sort as the
// newest conversation.
std::uint64_t seconds_of(const timespec& t) { return t.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(t.tv_sec); }

// The entry's own time, as its folder's listing reports it (a link's own, not its target's).
std::uint64_t listed_time(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? seconds_of(st.st_mtim) : 0;
}

// The target's time when the entry is a link, in contrast to listed_time; 0 when the target cannot
// be examined.
std::uint64_t followed_time(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? seconds_of(st.st_mtim) : 0;
}

// The text after the last ".", when that dot is not the name's first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.tar.json" gives "json" and "a." gives an empty extension, while ".jsonl" and "jsonl" give
  // none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Makes a path fit for the JSON answer, whose serialiser by default throws on invalid UTF-8. The
// result is for display; files are opened through the original fs::path, since replaced bytes
// would no longer name them.
std::string path_text(const fs::path& p) { return fsx::utf8_lossy(p.native()); }

// Opens a log for reading; only regular files, so a FIFO or device named like a log never blocks the scan.
fsx::UniqueFd open_log(const fs::path& p) {
  fsx::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return {};
  struct stat st {};
  // The type is checked on the open descriptor, so the file cannot be swapped between test and
  // read. An early return closes it through UniqueFd.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return fd;
}

// The first line, up to and including its line feed, read in 8 KiB pieces.
std::optional<std::string> read_first_line(int fd) {
  std::string line;
  char buf[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // End of file without a line feed still counts as a line, and an empty file gives an empty
    // string rather than nullopt.
    if (n == 0) break;
    const char* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
    // The rest of the chunk after the line feed is discarded, but the descriptor has already moved
    // past it; a later reader of the same descriptor must seek first.
    line.append(buf, nl ? static_cast<std::size_t>(nl - buf + 1) : static_cast<std::size_t>(n));
    if (nl) break;
    // Tested after a chunk is added, and only while no line feed was found, so the text may pass
    // 16 MiB by less than one chunk before the log is given up.
    if (line.size() > kMaxLineBytes) return std::nullopt;
  }
  // Validated only now, on the joined text, because a multi-byte character may be split between
  // two chunks.
  if (!fsx::is_valid_utf8(line)) return std::nullopt;
  return line;
}

std::optional<std::string> read_whole(int fd) {
  // read_first_line has moved the offset on; without this seek the beginning of the document would
  // be missing.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Counts the bytes really read instead of trusting a size from stat, so a log that grows
    // during the read is bounded too. Exactly 64 MiB is still accepted.
    if (text.size() > kMaxFileBytes) return std::nullopt;
  }
  if (!fsx::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Also strips form feed and vertical tab, which JSON does not accept as whitespace and which would
// make the parse fail.
std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Malformed text gives a discarded value instead of an exception; callers must test for it or for
// the type they expect.
json parse(std::string_view text) { return json::parse(text.begin(), text.end(), nullptr, false); }

// An empty key or "." means no particular directory, and the codex and grok scans then list
// conversations from everywhere. "./" counts too, since directory_key shortens it to ".". The
// claude scan has no such mode.
bool filter_active(const std::string& key) { return !key.empty() && key != "."; }

// ---- claude ------------------------------------------------------------------------------------

void scan_claude(const fs::path& root, std::string_view working_directory, std::vector<ConversationEntry>& out) {
  const std::string key = project_folder_key(working_directory);
  const auto entries = list_dir(root);
  if (!entries) return;
  for (const auto& project : *entries) {
    // The encoding is checked first because lower_unicode expects UTF-8.
    if (!is_dir(project.path) || !fsx::is_valid_utf8(project.name)) continue;
    // The search goes on after a match: folders whose names differ only in case share a key, and
    // the logs of each are listed.
    if (lower_unicode(project.name) != key) continue;
    const auto logs = list_dir(project.path);
    if (!logs) continue;
    for (const auto& log : *logs) {
      const auto ext = extension_of(log.name);
      if (!ext || *ext != "jsonl") continue;
      // Cuts the dot and the extension: "abc.jsonl" has 9 characters, and 9 - 5 - 1 leaves the 3
      // of "abc".
      const std::string stem = log.name.substr(0, log.name.size() - ext->size() - 1);
      // Four hyphens are what a UUID's five groups need. This is a loose filter: the characters
      // between them are not checked, unlike in rollout_id.
      if (!fsx::is_valid_utf8(stem) || std::count(stem.begin(), stem.end(), '-') < 4) continue;
      // The log itself is not opened; its name supplies the id and its listing the time.
      out.push_back({stem, path_text(project.path), listed_time(log.path)});
    }
  }
}

// ---- codex -------------------------------------------------------------------------------------

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The 36-character id of a "rollout-…<id>.jsonl" name, or nullopt.
std::optional<std::string> rollout_id(std::string_view name) {
  constexpr std::string_view prefix = "rollout-", suffix = ".jsonl";
  if (!fsx::is_valid_utf8(name) || name.size() < 8 || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  // 42 is 36 for the id plus 6 for ".jsonl"; on a shorter name the start position below would wrap
  // around.
  if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix || name.size() < 42) return std::nullopt;
  // For "rollout-<id>.jsonl" of 50 characters the id starts at 50 - 6 - 36 = 8. A timestamp
  // between prefix and id moves the start but does not matter, as the position is counted from the
  // end.
  const std::string_view id = name.substr(name.size() - suffix.size() - 36, 36);
  // The digits per group: 32 in all, which with 4 hyphens make the 36 characters.
  static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    for (std::size_t i = 0; i < kGroups[g]; ++i, ++at)
      if (!is_hex(id[at])) return std::nullopt;
    // Steps over the hyphen while testing it; the last group has none after it, and reading one
    // there would run past the id.
    if (g < 4 && id[at++] != '-') return std::nullopt;
  }
  return std::string(id);
}

// Whether the log's first record is a "session_meta" whose payload's "cwd" has the wanted key.
bool codex_log_in(const fs::path& file, const std::string& key) {
  const auto fd = open_log(file);
  if (!fd.valid()) return false;
  // One line is enough, so a long session costs no more to test than a short one.
  const auto line = read_first_line(fd.get());
  if (!line) return false;
  const json v = parse(trim(*line));
  if (!v.is_object()) return false;
  const auto type = v.find("type");
  // The type test must come before get_ref, which throws when the value is no string.
  if (type == v.end() || !type->is_string() || type->get_ref<const std::string&>() != "session_meta") return false;
  const auto payload = v.find("payload");
  if (payload == v.end() || !payload->is_object()) return false;
  const auto cwd = payload->find("cwd");
  // Both sides are normalised, so a recorded "C:\Work\" matches the key "c:/work".
  return cwd != payload->end() && cwd->is_string() && directory_key(cwd->get_ref<const std::string&>()) == key;
}

void scan_codex(const fs::path& root, std::string_view working_directory, std::vector<ConversationEntry>& out) {
  const std::string key = directory_key(working_directory);
  const bool filter = filter_active(key);
  Visited visited;
  // A std::function because the lambda calls itself by name, which a plain `auto` lambda cannot
  // do. It captures locals by reference and must not outlive this call.
  const std::function<void(const fs::path&, int)> walk = [&](const fs::path& dir, int level) {
    if (!visited.first_time(dir)) return;
    const auto entries = list_dir(dir);
    if (!entries) return;
    for (const auto& e : *entries) {
      // Levels 0 to 2 are the root, year and month folders, where only subfolders matter; level 3
      // is a day folder, where only files do and deeper folders are not entered.
      if (level < 3) {
        if (is_dir(e.path)) walk(e.path, level + 1);
        continue;
      }
      if (!is_regular(e.path)) continue;
      const auto id = rollout_id(e.name);
      if (!id) continue;
      // The file is opened only after its name has passed, and only when filtering; an unfiltered
      // scan reads no log contents. A log whose directory cannot be determined is left out when
      // filtering.
      if (filter && !codex_log_in(e.path, key)) continue;
      out.push_back({*id, path_text(e.path), listed_time(e.path)});
    }
  };
  walk(root, 0);
}

// ---- grok --------------------------------------------------------------------------------------

void walk_session_files(const fs::path& dir, int depth, std::vector<fs::path>& files, Visited& visited) {
  // The count is tested only here, before a folder is listed: a listed folder is read to its end.
  if (depth > kGrokMaxDepth || files.size() > kGrokMaxFiles) return;
  // Comes after the limit test, so a folder turned away for its depth is not marked as seen and
  // can still be entered by a shorter path.
  if (!visited.first_time(dir)) return;
  const auto entries = list_dir(dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    // Folders are recognised before the extension is looked at, so one named "old.json" is walked
    // and not taken for a log.
    if (is_dir(e.path)) {
      walk_session_files(e.path, depth + 1, files, visited);
      continue;
    }
    const auto ext = extension_of(e.name);
    if (ext && (*ext == "json" || *ext == "jsonl")) files.push_back(e.path);
  }
}

// The first non-empty text among `keys`, tried on each candidate in turn.
std::optional<std::string> first_text(const std::vector<const json*>& candidates, std::initializer_list<const char*> keys) {
  // The candidates' order outranks the keys' order: if the document has "id" and its payload has
  // "sessionId", the document's "id" wins. The pointers must not be null.
  for (const json* c : candidates) {
    if (!c->is_object()) continue;
    for (const char* k : keys) {
      const auto it = c->find(k);
      if (it != c->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
    }
  }
  return std::nullopt;
}

void scan_grok(const fs::path& root, std::string_view working_directory, std::vector<ConversationEntry>& out) {
  const std::string key = directory_key(working_directory);
  const bool filter = filter_active(key);
  std::vector<fs::path> files;
  Visited visited;
  // Paths are gathered first and opened afterwards, so the file limit bounds the walk
  // independently of what the logs contain.
  walk_session_files(root, 0, files, visited);
  for (const auto& file : files) {
    const auto fd = open_log(file);
    if (!fd.valid()) continue;
    const auto line = read_first_line(fd.get());
    if (!line) continue;
    json doc = parse(trim(*line));
    if (doc.is_discarded()) {
      // A log written as one multi-line document is read whole.
      const auto text = read_whole(fd.get());
      if (!text) continue;
      doc = parse(*text);
      if (doc.is_discarded()) continue;
    }
    // Built only once `doc` has its final value, since the pointers lead into it and a later
    // assignment would leave them dangling. The document itself comes first, then its nested
    // objects in the order named below.
    std::vector<const json*> candidates{&doc};
    if (doc.is_object()) {
      for (const char* member : {"payload", "meta", "session"}) {
        const auto it = doc.find(member);
        if (it != doc.end()) candidates.push_back(&*it);
      }
    }
    const auto id = first_text(candidates, {"sessionId", "session_id", "id"});
    if (!id) continue;
    if (filter) {
      const auto dir = first_text(candidates, {"cwd", "workingDirectory", "working_directory", "projectPath"});
      // While filtering, a log that names no directory is left out; without a filter it would be
      // listed.
      if (!dir || directory_key(*dir) != key) continue;
    }
    // Two logs with the same id give two entries, as nothing here merges them.
    out.push_back({*id, path_text(file), followed_time(file)});
  }
}

}  // namespace

std::string lower_unicode(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status), &ucasemap_close);
  // When ICU cannot supply a case map, the text is returned unchanged, so keys still compare, but
  // by exact case.
  if (U_FAILURE(status)) return std::string(utf8);
  // Lower-casing can lengthen UTF-8, so there are 16 spare bytes. Twenty U+023A, 40 bytes, become
  // twenty U+2C65, 60 bytes, which overflows the 56 here; ICU then reports the needed 60 and the
  // second attempt fits.
  std::string out(utf8.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU calls do nothing when handed a failed status, so the overflow of the first attempt has
    // to be cleared.
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                           static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    // An output that fills the buffer exactly only raises a warning about the missing terminator,
    // which U_FAILURE lets pass; the length comes from `n`, so no terminator is needed.
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(utf8);
}

std::string directory_key(std::string_view dir) {
  std::string s(dir);
  // Must come before the trimming so that a trailing backslash goes too: "C:\Work\" becomes
  // "C:/Work/", then "c:/work/", then "c:/work". A lone "/" stays, as an empty key would switch
  // filtering off.
  std::replace(s.begin(), s.end(), '\\', '/');
  s = lower_unicode(s);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// "/srv/My:App" becomes "-srv-my-app". The mapping cannot be reversed: "/a/b" and "/a-b" both give
// "-a-b", so a match means the same folder name, not surely the same directory.
std::string project_folder_key(std::string_view dir) {
  std::string s(dir);
  for (char& c : s)
    if (c == '/' || c == ':' || c == '\\') c = '-';
  return lower_unicode(s);
}

std::vector<ConversationEntry> scan_conversations(std::string_view agent_id, std::string_view working_directory,
                                                  const fs::path& home) {
  std::vector<ConversationEntry> out;
  using Scan = void (*)(const fs::path&, std::string_view, std::vector<ConversationEntry>&);
  fs::path root;
  Scan scan = nullptr;
  if (agent_id == "claude") {
    root = home / ".claude" / "projects";
    scan = scan_claude;
  } else if (agent_id == "codex") {
    root = home / ".codex" / "sessions";
    scan = scan_codex;
  } else if (agent_id == "grok") {
    root = home / ".grok" / "sessions";
    scan = scan_grok;
  } else {
    return out;
  }
  struct stat st {};
  // A home where the agent has never run has no such folder; this gives an empty list, not an
  // error.
  if (::stat(root.c_str(), &st) != 0) return out;
  scan(root, working_directory, out);
  // Times are whole seconds, so ties are likely; the stable sort leaves tied entries in the order
  // the scan found them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.last_modified > b.last_modified; });
  return out;
}

nlohmann::ordered_json to_json(const std::vector<ConversationEntry>& entries) {
  // The ordered type keeps the members in the order written below, where the plain one would sort
  // them by name. Starting from an explicit array makes an empty list come out as [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e : entries) {
    // The library reads a braced list of pairs that each begin with a string as an object, so each
    // entry becomes one object in the array.
    list.push_back({{"conversation_id", e.conversation_id}, {"project_path", e.project_path}, {"last_modified", e.last_modified}});
  }
  return list;
}

}  // namespace qv::agents
