/*
 * Finds processes by walking /proc and kills them in rounds until a walk finds none or time runs
 * out. Each numeric entry's stat gives the state and session id; its environ is read only when the
 * session differs. Nothing is kept between rounds, so each one signals ids from a fresh walk.
 */
#include "platform/proc_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace qv::pty {

namespace {

// False only when the file can't be opened; a read error ends the loop and leaves what came before
// it, so callers must cope with short or empty text.
bool read_file(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  return true;
}

// State and session id from /proc/<pid>/stat; the command name may hold spaces and
// parentheses, so fields are counted from the last ')'.
bool parse_stat(const std::string& stat, char& state, long& sid) {
  auto close = stat.rfind(')');
  // In "7 (a) b) S 1 7 7", the last ')' is followed by a space, then the state 'S', then 1, 7 and
  // the session 7.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char* p = stat.c_str() + close + 2;
  state = *p;
  // Fields after the state: ppid, pgrp, session.
  char* end = nullptr;
  ++p;
  for (int field = 0; field < 3; ++field) {
    long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    if (field == 2) sid = v;
    p = end;
  }
  return true;
}

bool environ_has(const std::string& env, std::string_view marker) {
  std::size_t pos = 0;
  while (pos < env.size()) {
    std::size_t end = env.find('\0', pos);
    if (end == std::string::npos) end = env.size();
    // The whole entry must be equal: "A=1" does not match "A=10".
    if (std::string_view(env).substr(pos, end - pos) == marker) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

std::vector<int> session_processes(int sid, std::string_view marker) {
  std::vector<int> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  const int self = static_cast<int>(::getpid());
  std::string text;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    std::string base = std::string("/proc/") + e->d_name;
    char state = 0;
    long psid = -1;
    if (!read_file(base + "/stat", text) || !parse_stat(text, state, psid)) continue;
    // A zombie can't be killed again; listing it would keep kill_session_processes looping until
    // its time limit.
    if (state == 'Z' || state == 'X') continue;
    bool match = psid == sid;
    if (!match && !marker.empty() && read_file(base + "/environ", text)) match = environ_has(text, marker);
    if (match) out.push_back(static_cast<int>(pid));
  }
  ::closedir(dir);
  return out;
}

void kill_session_processes(int sid, std::string_view marker) {
  using clock = std::chrono::steady_clock;
  const auto give_up = clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto pids = session_processes(sid, marker);
    if (pids.empty()) return;
    for (int pid : pids) ::kill(pid, SIGKILL);
    // Checked after the signals, so at least one round is sent; processes may remain on this
    // return.
    if (clock::now() > give_up) return;
    // Killed processes take a moment to become zombies; look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace qv::pty
