#pragma once
// The terminal session manager: the one piece of application state. It owns every session
// of the process, keyed by session id, in a map with sharded locks.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/host_services.hpp"
#include "platform/pty.hpp"
#include "pty/session.hpp"
#include "pty/threads.hpp"

namespace qv {

class AppHandle;

inline constexpr std::uint64_t kDefaultAgentStartupDelayMs = 1000;

struct NewSession {
  std::string id;
};

class PtyManager {
 public:
  explicit PtyManager(std::shared_ptr<pty::PtySystem> system = pty::system_pty());
  PtyManager(const PtyManager&) = delete;
  PtyManager& operator=(const PtyManager&) = delete;

  // Starts `shell` (or the default shell) in a new terminal of rows x cols and its reader;
  // answers the new session's id. `app` must outlive the session's threads (see shutdown).
  Result<NewSession> create_session(AppHandle& app, const std::optional<std::string>& shell,
                                     const std::optional<std::string>& cwd, std::uint16_t rows, std::uint16_t cols);
  // Queues the bytes for the session's terminal; never waits for the program to read them.
  Result<Unit> write_session(const std::string& id, std::string_view bytes);
  // Whether the session's foreground program sleeps waiting for input; nullopt where that
  // cannot be told or the session is gone.
  std::optional<bool> foreground_waits_for_input(const std::string& id) const;
  // Resizes to at least 4 rows and 20 columns.
  Result<Unit> resize_session(const std::string& id, std::uint16_t rows, std::uint16_t cols);
  // Removes the session and ends its whole process tree on a thread of its own.
  Result<Unit> close_session(const std::string& id);
  void close_all();

  // Starts a session with the default shell and, on a thread of its own, types the agent
  // command into it once the shell shows its first prompt (at most `delay_ms` later).
  Result<NewSession> launch_agent(AppHandle& app, const std::string& agent_command,
                                   const std::optional<std::string>& cwd, std::uint16_t rows, std::uint16_t cols,
                                   std::uint64_t delay_ms);

  // The window has taken in `units` (UTF-16 code units) more of the session's output: its
  // reader may go on once the windows are close enough behind (see pty/flow.hpp).
  Result<Unit> acknowledge_output(const std::string& id, const std::string& window, std::uint64_t units);
  // The window's page went away or loaded again: no session waits for it any more.
  void forget_window(const std::string& window);

  std::shared_ptr<pty::OutputGate> output_gate(const std::string& id) const;
  std::shared_ptr<PromptFlag> prompt_flag(const std::string& id) const;
  bool contains(const std::string& id) const;

  // Closes every session and waits until every thread the sessions started has ended, so
  // the application may be destroyed afterwards.
  void shutdown();

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<std::string, std::shared_ptr<PtySession>> map;
  };
  Shard& shard_of(std::string_view id) const;

  std::shared_ptr<pty::PtySystem> system_;
  std::shared_ptr<pty::ThreadTracker> threads_ = std::make_shared<pty::ThreadTracker>();
  std::shared_ptr<pty::FlowShare> flow_share_ = std::make_shared<pty::FlowShare>();
  mutable std::array<Shard, kShards> shards_;
};

namespace pty {
// The kill thread's body: ends every process under the program's keeper and every process
// carrying the session's QUORVALE_SESSION marker, then releases the writer and the master
// side.
void kill_process_tree(PtySession& session, const std::string& session_id);
}  // namespace pty

}  // namespace qv
