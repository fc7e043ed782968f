#pragma once
// The keeper of one session's processes. Every session's program runs under a small
// process of its own, forked from the application, that is a child subreaper: whatever the
// program starts, also a job that leaves with setsid, clears its environment or double-
// forks, stays its descendant, since orphans are handed to it instead of to init. Asked to
// end (SIGTERM), or when the application is gone (its end of the lifeline pipe closes, also
// on SIGKILL or a crash), the keeper kills its children again and again until none is left,
// then exits.
#include <sys/types.h>

namespace qv::pty {

// The read end of the process-wide lifeline pipe (close-on-exec); its write end stays open
// in the application until the process ends. -1 when the pipe could not be made.
int lifeline_read_fd();

// The keeper's body, run in the forked keeper after it has started the program. Only
// async-signal-safe calls: the application may have had other threads at the fork.
[[noreturn]] void run_keeper(int lifeline_fd);

// Asks the keeper `keeper` (a child of this process) to end every process under it and
// waits until it has, for at most `timeout_ms`; then kills the keeper itself and reaps it.
void end_keeper(pid_t keeper, int timeout_ms);

}  // namespace qv::pty
