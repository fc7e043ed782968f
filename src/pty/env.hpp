#pragma once
// What a new session runs: its program's arguments, its environment and its id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pty.hpp"

namespace qv::pty {

// Inherited variables that agent tools set for their own children, and NO_COLOR.
inline constexpr const char* kStrippedEnvVars[] = {
    "CLAUDECODE",           "CLAUDE_CODE_CHILD_SESSION", "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_EXECPATH",    "CLAUDE_PID",
    "CLAUDE_EFFORT",        "AI_AGENT",                  "NO_COLOR",
};

// Per-user tool folders put in front of PATH, each below $HOME; each accepted one goes in
// front of those before it.
inline constexpr const char* kPathPrepends[] = {"/.npm-global/bin", "/.local/bin", "/.claude/local"};

// A random version-4 UUID, lower-case and hyphenated.
std::string new_uuid_v4();

bool valid_utf8(std::string_view s);

// Arguments by the kind of shell, judged by the program's file name. Bash reads
// `bash_rcfile` (see bash_startup_script) when one is given, else starts as a login shell.
std::vector<std::string> shell_args(const std::string& program, const std::string* bash_rcfile = nullptr);

// The start-up file of bash sessions: what a login shell reads (/etc/profile, then the
// first of ~/.bash_profile, ~/.bash_login, ~/.profile), then the tool folders of
// kPathPrepends put back in front of PATH, which the profile may have set afresh.
std::string bash_startup_script();

// PATH with the tool folders of kPathPrepends added unless already in it; never with an
// empty entry (on Linux that would mean the current folder).
std::string widen_path(const std::string* path, const std::string* home);

struct SessionEnvInput {
  Env base;                                                  // the inherited environment
  std::string session_id;
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  std::vector<std::pair<std::string, std::string>> injected;  // vault entries, in order
  const std::string* process_path = nullptr;                 // the process's own PATH
  const std::string* process_home = nullptr;
  const std::string* process_wt_session = nullptr;
};

// The session's environment, built in this order: the base, the session's name and terminal
// type, the stripped variables removed, the injected entries, PATH, then the session's
// WT_SESSION, COLUMNS and LINES.
Env build_session_env(SessionEnvInput in);

}  // namespace qv::pty
