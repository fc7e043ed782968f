#pragma once
// The shells installed on this machine and the one sessions start by default.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::pty {

struct ShellInfo {
  std::string path;
  std::string name;        // display name
  std::string shell_type;  // "powershell7", "bash", "zsh", "fish" or "sh"
};

using IsExecutable = std::function<bool(const std::string&)>;
bool is_executable(const std::string& path);

// The first executable `name` in the non-empty entries of a ":"-separated PATH.
std::optional<std::string> find_in_path(std::string_view name, const std::string* path_var,
                                        const IsExecutable& is_exec = is_executable);

// What the choice of shells depends on; probe() reads it from this machine.
struct ShellProbe {
  std::optional<std::string> shell_env;    // $SHELL
  std::optional<std::string> login_shell;  // the user's entry in the password database
  std::vector<std::string> etc_shells;     // /etc/shells, in order
  std::optional<std::string> path;         // $PATH
  IsExecutable is_exec = is_executable;

  static ShellProbe probe();
};

// $SHELL, then the login shell, then bash, then sh.
std::string pick_default_shell(const ShellProbe& probe);
// One row per kind found, in the order PowerShell, bash, zsh, fish, sh.
std::vector<ShellInfo> build_shell_catalog(const ShellProbe& probe);

// Both computed once per process, on first use.
const std::string& default_shell();
const std::vector<ShellInfo>& shell_catalog();

}  // namespace qv::pty
