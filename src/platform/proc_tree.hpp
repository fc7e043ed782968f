#pragma once
// Finding and ending every process of a terminal session.
#include <string_view>
#include <vector>

namespace qv::pty {

// A session id no process has: match by the marker alone.
inline constexpr int kNoSession = -1;

// Live processes (zombies left out, this process excluded) that belong to the session
// whose leader is `sid`, or whose environment holds the entry `marker` ("NAME=value").
// The marker also catches jobs that left the session (setsid, daemons).
std::vector<int> session_processes(int sid, std::string_view marker);

// Kills them all with SIGKILL, again and again until none is left alive (children forked
// meanwhile included), for at most a few seconds.
void kill_session_processes(int sid, std::string_view marker);

}  // namespace qv::pty
