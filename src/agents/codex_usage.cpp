/*
 * Finds the newest Codex session log by name and reports the last rate-limit snapshot in its tail.
 * scan_codex_rollout picks the file through find_rollout_file, reads a bounded piece of its end,
 * and hands the lines to snapshot_of from the last to the first until one qualifies. Only that one
 * file is searched: if it holds no snapshot, older logs are not tried and the answer is a NO_DATA
 * error. Failures of opening or reading the log come back as IO errors.
 */
#include "agents/codex_usage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"

namespace qv::agents {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A folder that cannot be opened gives an empty list, just like an empty one, so
// find_rollout_files simply moves on to the next older folder.
std::vector<fs::path> entries_of(const fs::path& dir) {
  std::vector<fs::path> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") out.push_back(dir / e->d_name);
  }
  ::closedir(d);
  // Path order, each name compared by its bytes.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return out;
}

// stat follows links, so a link to a folder or file counts as its target; a dangling link or a
// failed call gives false.
bool stat_mode(const fs::path& p, mode_t type) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool is_rollout_name(std::string_view name) {
  constexpr std::string_view prefix = "rollout-", suffix = ".jsonl";
  // The length test keeps prefix and suffix from overlapping and the last substr from starting
  // below zero: 8 + 6 = 14 bytes, so "rollout-.jsonl" is the shortest name accepted.
  return fsx::is_valid_utf8(name) && name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

// Depth 0 is the sessions folder, 1 a year, 2 a month and 3 a day; files count only at depth 3.
// The search backs out of folders without a match: if 2025/02 holds no rollout file, 2025/01 is
// tried next.
std::optional<fs::path> find_rollout_files(const fs::path& dir, int depth) {
  const auto entries = entries_of(dir);
  if (depth == 3) {
    // entries_of sorts ascending, so walking backwards meets the greatest name first and the first
    // hit is the answer.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (stat_mode(*it, S_IFREG) && is_rollout_name(it->filename().native())) return *it;
    return std::nullopt;
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!stat_mode(*it, S_IFDIR)) continue;
    if (auto found = find_rollout_files(*it, depth + 1)) return found;
  }
  return std::nullopt;
}

// The log's modification time in milliseconds stands for the moment of the snapshot; 0 when it
// cannot be read, which does not fail the scan.
std::int64_t observed_at(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(fsx::time_to_ms(st.st_mtim));
}

UsageError io_error(int err) { return {"IO:" + fsx::os_error_text(err)}; }

// The snapshot of one line, or nullopt when the line does not qualify.
std::optional<json> snapshot_of(std::string_view line) {
  // A cheap text search that spares most lines the JSON parse. It does not prove where the words
  // stand, so the structure is still checked below.
  if (line.find("\"token_count\"") == std::string_view::npos || line.find("rate_limits") == std::string_view::npos) return std::nullopt;
  // A broken line, such as the first one after a cut, gives a discarded value instead of an
  // exception and fails the object test.
  const json v = json::parse(line.begin(), line.end(), nullptr, false);
  if (!v.is_object()) return std::nullopt;
  const auto payload = v.find("payload");
  if (payload == v.end() || !payload->is_object()) return std::nullopt;
  const auto limits = payload->find("rate_limits");
  if (limits == payload->end() || !limits->is_object()) return std::nullopt;
  const auto primary = limits->find("primary");
  if (primary == limits->end() || !primary->is_object()) return std::nullopt;
  const auto used = primary->find("used_percent");
  // The primary percentage is the one number a snapshot must have; the fields below are optional
  // and stay null when absent or of another type.
  if (used == primary->end() || !used->is_number()) return std::nullopt;

  json out = json::object();
  out["usedPercent"] = used->get<double>();
  out["secondaryPercent"] = nullptr;
  const auto secondary = limits->find("secondary");
  if (secondary != limits->end() && secondary->is_object()) {
    const auto sp = secondary->find("used_percent");
    if (sp != secondary->end() && sp->is_number()) out["secondaryPercent"] = sp->get<double>();
  }
  out["resetsAt"] = nullptr;
  const auto resets = primary->find("resets_at");
  if (resets != primary->end()) {
    // The parser marks non-negative integers as unsigned, so this branch takes the negative ones.
    // The next takes unsigned values that fit a signed 64-bit integer; larger ones, fractions and
    // text leave null.
    if (resets->is_number_integer() && !resets->is_number_unsigned()) out["resetsAt"] = resets->get<std::int64_t>();
    else if (resets->is_number_unsigned() && resets->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      out["resetsAt"] = resets->get<std::int64_t>();
  }
  return out;
}

}  // namespace

std::optional<fs::path> find_rollout_file(const fs::path& sessions) { return find_rollout_files(sessions, 0); }

UsageResult scan_codex_rollout(const fs::path& home) {
  const fs::path sessions = home / ".codex" / "sessions";
  if (!stat_mode(sessions, S_IFDIR)) return UsageError{"NO_DATA:no ~/.codex/sessions directory"};
  const auto file = find_rollout_file(sessions);
  if (!file) return UsageError{"NO_DATA:no rollout files found"};
  const std::int64_t observed = observed_at(*file);

  fsx::UniqueFd fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return io_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error(errno);
  // A file of 300000 bytes is cut: reading starts at 300000 - 262144 = 37856. One of exactly
  // 262144 bytes is read from its start.
  const bool cut = static_cast<std::uint64_t>(st.st_size) > kRolloutTailBytes;
  if (cut && ::lseek(fd.get(), st.st_size - static_cast<off_t>(kRolloutTailBytes), SEEK_SET) < 0) return io_error(errno);
  std::string text;
  text.reserve(kRolloutTailBytes);
  char buf[64 * 1024];
  // At most the tail's size, also when the agent appends to the file meanwhile.
  while (text.size() < kRolloutTailBytes) {
    const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, kRolloutTailBytes - text.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  // A cut inside a multi-byte character leaves its continuation bytes in front: the cut line is
  // then dropped rather than failing the whole read.
  if (cut && !text.empty() && (static_cast<unsigned char>(text[0]) & 0xC0) == 0x80) {
    const std::size_t nl = text.find('\n');
    // Without a line feed the whole tail belongs to one cut line, so nothing is left and the scan
    // ends with NO_DATA.
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  if (!fsx::is_valid_utf8(text)) return UsageError{"IO:stream did not contain valid UTF-8"};

  // Lines from the last to the first; a "\r" before a line's "\n" belongs to the line end.
  std::string_view rest = text;
  // Remembers whether the line at hand ended in a line feed, because only then is a trailing "\r"
  // part of the line end. The final line feed is removed so that the loop does not begin with an
  // empty line.
  bool terminated = !rest.empty() && rest.back() == '\n';
  if (terminated) rest.remove_suffix(1);
  for (;;) {
    // For "A\nB" the first round takes "B" and shortens `rest` to "A"; the second finds no line
    // feed, tests "A" and stops.
    const std::size_t nl = rest.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    if (terminated && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto snap = snapshot_of(line)) {
      (*snap)["observedAt"] = observed;
      return UsageText{snap->dump()};
    }
    if (nl == std::string_view::npos) break;
    // The line feed is cut off along with the line after it, so the line that now comes last was
    // terminated.
    rest = rest.substr(0, nl);
    terminated = true;
  }
  return UsageError{"NO_DATA:no rate-limit snapshot in newest rollout file"};
}

}  // namespace qv::agents
