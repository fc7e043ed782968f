/*
 * Finds installed shells and chooses a default from a ShellProbe, a snapshot of the environment,
 * the password database and /etc/shells. The choosing functions take their facts from the probe
 * and test files through its is_exec, so they can run against an invented machine. Both rely on
 * locate, which falls back to a PATH search. The two cached accessors each take their own probe on
 * first use, so later changes to the environment go unnoticed.
 */
#include "platform/shells.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace qv::pty {

namespace {

// The file member is compared with a path's whole last component, and the table's order becomes
// the catalog's order.
struct Kind {
  const char* file;
  const char* name;
  const char* type;
};
constexpr Kind kKinds[] = {
    {"pwsh", "PowerShell 7+", "powershell7"},
    {"bash", "Bash", "bash"},
    {"zsh", "Zsh", "zsh"},
    {"fish", "Fish", "fish"},
    {"sh", "POSIX sh", "sh"},
};

// The result is a view into the argument and must not outlive it.
std::string_view base_name(std::string_view p) {
  auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// A shell named by the user: a path, or a bare name looked up on PATH.
std::optional<std::string> usable(const std::optional<std::string>& shell, const ShellProbe& probe) {
  if (!shell || shell->empty()) return std::nullopt;
  if (shell->find('/') == std::string::npos) return find_in_path(*shell, probe.path ? &*probe.path : nullptr, probe.is_exec);
  if (probe.is_exec(*shell)) return *shell;
  return std::nullopt;
}

// Where a shell of this kind is: $SHELL when it is one, else /etc/shells, else PATH.
std::optional<std::string> locate(const Kind& kind, const ShellProbe& probe) {
  // A $SHELL of another kind is passed over here: /usr/bin/fish does not answer a search for bash.
  if (auto s = usable(probe.shell_env, probe); s && base_name(*s) == kind.file) return s;
  for (const auto& line : probe.etc_shells) {
    // A listed shell need not be installed, so each match is tested too.
    if (base_name(line) == kind.file && probe.is_exec(line)) return line;
  }
  return find_in_path(kind.file, probe.path ? &*probe.path : nullptr, probe.is_exec);
}

}  // namespace

// The regular-file test matters because access with X_OK also succeeds on a directory that may be
// searched.
bool is_executable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_in_path(std::string_view name, const std::string* path_var, const IsExecutable& is_exec) {
  if (!path_var || name.empty()) return std::nullopt;
  std::string_view rest(*path_var);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry is skipped, not read as the current directory: "/bin::/usr/bin" searches two
    // directories.
    if (!dir.empty()) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (is_exec(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

ShellProbe ShellProbe::probe() {
  ShellProbe p;
  if (const char* s = std::getenv("SHELL")) p.shell_env = s;
  if (const char* s = std::getenv("PATH")) p.path = s;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // The passwd strings point into this buffer, so it must live until pw_shell is copied. sysconf
  // may give no size, hence the fallback.
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw;
  passwd* found = nullptr;
  // A missing entry is reported as success with a null result, so both are checked.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell) {
    p.login_shell = found->pw_shell;
  }
  std::ifstream in("/etc/shells");
  std::string line;
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    auto end = line.find_last_not_of(" \t\r");
    p.etc_shells.push_back(line.substr(start, end - start + 1));
  }
  return p;
}

std::string pick_default_shell(const ShellProbe& probe) {
  if (auto s = usable(probe.shell_env, probe)) return *s;
  if (auto s = usable(probe.login_shell, probe)) return *s;
  // $SHELL has already failed by now, so locate can only answer from /etc/shells or PATH.
  for (const char* file : {"bash", "sh"}) {
    for (const auto& kind : kKinds)
      if (std::string_view(kind.file) == file)
        if (auto s = locate(kind, probe)) return *s;
  }
  // The last resort is returned without asking is_exec, so callers get a non-empty path.
  return "/bin/sh";
}

std::vector<ShellInfo> build_shell_catalog(const ShellProbe& probe) {
  std::vector<ShellInfo> out;
  for (const auto& kind : kKinds) {
    if (auto path = locate(kind, probe)) out.push_back({*path, kind.name, kind.type});
  }
  return out;
}

const std::string& default_shell() {
  static const std::string shell = pick_default_shell(ShellProbe::probe());
  return shell;
}

const std::vector<ShellInfo>& shell_catalog() {
  static const std::vector<ShellInfo> catalog = build_shell_catalog(ShellProbe::probe());
  return catalog;
}

}  // namespace qv::pty
