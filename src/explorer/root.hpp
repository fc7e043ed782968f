#pragma once
// Paths under a workspace root. Every explorer command names its entry by the root and a
// path relative to it; resolution turns the two into the entry's canonical place below
// the root, and every later use opens that place relative to the root again, refusing
// symbolic links on the way, so that nothing swapped in meanwhile can lead outside.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "explorer/fs_util.hpp"

namespace qv::fsx {

inline constexpr const char* kNoWorkspaceRoot = "no workspace root";
inline constexpr const char* kInvalidPath = "invalid path";

// The workspace root after following every link: its path and an open handle on it.
struct Root {
  std::string path;  // canonical, absolute
  UniqueFd fd;       // O_PATH handle on the folder
};

enum class Follow {
  All,      // the entry is what the path finally leads to
  NotLast,  // links on the way are followed, a link in the last place is the entry itself
};

struct Resolved {
  std::shared_ptr<const Root> root;
  // Names below the root, none of them a link at resolution time; empty for the root.
  std::vector<std::string> parts;

  bool is_root() const { return parts.empty(); }
  // The entry's name inside its folder; "." for the root itself.
  const char* name() const { return parts.empty() ? "." : parts.back().c_str(); }
  // Opens the folder that holds the entry (the root for the root itself) beneath the root,
  // refusing any link on the way. Throws the system's error text, or with `err` given
  // answers an invalid handle and sets *err instead.
  UniqueFd open_parent(int* err = nullptr) const;
  // The absolute path as the system spells it.
  std::string path() const;
};

// The parts of `rel` ("/" or "\" between them, empty and "." parts dropped). Refuses with
// "invalid path" a leading separator, a drive prefix, or any ".." part.
std::vector<std::string> parse_rel(std::string_view rel);

// Resolves `rel` under `root`. Throws "no workspace root", "invalid path" (the entry or,
// for a missing entry, its folder lies outside the root once links are followed) or the
// system's error text (the root, or the folder of a missing entry, cannot be reached).
Resolved resolve_in_root(const std::string& root, const std::string& rel, Follow follow = Follow::All);

// Opens `rel` (names joined by "/", no "." or "..") beneath the folder `dirfd`, refusing
// every symbolic link on the way and in the last place. Returns -1 with errno set. Not for
// O_CREAT: creating goes through the parent's handle.
int open_beneath(int dirfd, const std::string& rel, int flags);

// The path as text for the front end; bytes that are not UTF-8 become U+FFFD.
std::string display_path(std::string_view path);

// {"mtimeMs": …, "size": …}: together the file's change, as far as a stat tells it.
nlohmann::ordered_json serialize_file_stat(double mtime_ms, double size);

// The names of every entry in the folder that holds the resolved entry, in the order the
// system lists them, the entry's own name included when it exists.
std::vector<std::string> list_sibling_names(const Resolved& entry);

// Equal byte length and equal bytes after folding ASCII letters.
bool eq_ignore_case(std::string_view a, std::string_view b);

// The rel of the entry called `name` in the folder of `rel` ("/" separates).
std::string sibling_rel(std::string_view rel, std::string_view name);

// The parts joined by "/": the normal form in which rels are answered.
std::string join_rel(const std::vector<std::string>& parts);

}  // namespace qv::fsx
