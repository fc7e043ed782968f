/*
 * Prepares what a terminal session starts with: arguments picked by the shell's file name, a
 * start-up script for bash, and an environment built from the inherited one. build_session_env
 * relies on widen_path for PATH and on new_uuid_v4 when there is no usable WT_SESSION to pass on.
 * The tool folders are applied twice, in the environment and again in the bash script, because a
 * profile may reset PATH. The functions share no mutable state.
 */
#include "pty/env.hpp"

#include <uuid/uuid.h>

#include <cctype>

namespace qv::pty {

std::string new_uuid_v4() {
  uuid_t u;
  uuid_generate_random(u);
  // 36 characters and the terminating null.
  char text[37];
  uuid_unparse_lower(u, text);
  return text;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // Bounds for the second byte only. Narrowing them after E0 and F0 rejects overlong forms,
    // after ED surrogates, and after F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Must precede the reads below: a sequence cut off at the end, such as E2 82 alone, is
    // invalid.
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

std::vector<std::string> shell_args(const std::string& program, const std::string* bash_rcfile) {
  // The file name decides, not the folders: sh in a folder called "bash" must not get
  // bash's flags, which it refuses.
  auto slash = program.rfind('/');
  std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.find("pwsh") != std::string::npos || name.find("powershell") != std::string::npos) {
    return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-NoLogo"};
  }
  if (name.find("bash") != std::string::npos) {
    // Bash reads an rcfile only as an interactive non-login shell, and wants long options before
    // short ones.
    if (bash_rcfile) return {"--rcfile", *bash_rcfile, "-i"};
    return {"--login", "-i"};
  }
  return {};
}

std::string bash_startup_script() {
  std::string s =
      "# Start-up of a terminal session: the login profile, then the per-user tool folders\n"
      "# in front of PATH again.\n"
      "if [ -r /etc/profile ]; then . /etc/profile; fi\n"
      "for __qv_f in \"$HOME/.bash_profile\" \"$HOME/.bash_login\" \"$HOME/.profile\"; do\n"
      "  if [ -r \"$__qv_f\" ]; then . \"$__qv_f\"; break; fi\n"
      "done\n"
      "for __qv_d in";
  // $HOME is left for bash to expand at start-up; only the folder names are fixed here.
  for (const char* folder : kPathPrepends) s += std::string(" \"$HOME") + folder + "\"";
  s +=
      "; do\n"
      "  case \":$PATH:\" in *\":$__qv_d:\"*) ;; *) PATH=\"$__qv_d${PATH:+:$PATH}\" ;; esac\n"
      "done\n"
      "unset __qv_f __qv_d\n"
      "export PATH\n";
  return s;
}

// Home /home/u with PATH "/usr/bin" gives
// "/home/u/.claude/local:/home/u/.local/bin:/home/u/.npm-global/bin:/usr/bin". Without a usable
// home the path is returned unwidened.
std::string widen_path(const std::string* path, const std::string* home) {
  std::string out = path && valid_utf8(*path) ? *path : std::string();
  if (!home || home->empty() || !valid_utf8(*home)) return out;
  for (const char* folder : kPathPrepends) {
    std::string candidate = *home + folder;
    if (out.find(candidate) != std::string::npos) continue;
    // No colon is added to an empty path, as it would leave an empty entry.
    out = out.empty() ? candidate : candidate + ":" + out;
  }
  return out;
}

Env build_session_env(SessionEnvInput in) {
  Env env = std::move(in.base);
  env.set("QUORVALE_SESSION", in.session_id);
  env.set("TERM", "xterm-256color");
  env.set("COLORTERM", "truecolor");
  for (const char* name : kStrippedEnvVars) env.remove(name);
  // Coming after the removal, an injected entry may bring back a stripped name; PATH, WT_SESSION,
  // COLUMNS and LINES are settled later and override injected ones.
  for (auto& [name, value] : in.injected) env.set(name, value);
  std::string path = widen_path(in.process_path, in.process_home);
  if (path.empty()) {
    env.remove("PATH");  // an empty PATH would search the current folder
  } else {
    env.set("PATH", std::move(path));
  }
  bool own_wt = in.process_wt_session && valid_utf8(*in.process_wt_session);
  env.set("WT_SESSION", own_wt ? *in.process_wt_session : new_uuid_v4());
  env.set("COLUMNS", std::to_string(in.cols));
  env.set("LINES", std::to_string(in.rows));
  return env;
}

}  // namespace qv::pty
