#include "pty/manager.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <fcntl.h>

#include "explorer/fs_util.hpp"
#include "lib/app_handle.hpp"
#include "platform/paths.hpp"
#include "platform/proc_tree.hpp"
#include "platform/shells.hpp"
#include "pty/batcher.hpp"
#include "pty/env.hpp"
#include "pty/reader.hpp"
#include "vault/vault.hpp"

namespace qv {

namespace {

using Injected = std::vector<std::pair<std::string, std::string>>;

const std::string* process_var(const char* name, std::string& storage) {
  const char* v = std::getenv(name);
  if (!v) return nullptr;
  storage = v;
  return &storage;
}

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
}

// The vault entries to inject into a new session. An unreadable vault is reported (on
// standard error and as "vault-error" for the new id) and the session starts without them.
Injected read_injected_entries(AppHandle& app, const std::string& session_id) {
  Injected out;
  std::optional<std::string> error;
  {
    std::lock_guard lock(vault::vault_mutex());
    try {
      auto loaded = vault::load_vault(app.paths());
      if (loaded.index() == 0) {
        for (const auto& e : std::get<0>(loaded).entries)
          if (e.inject && !e.env.empty()) out.emplace_back(e.env, e.value);
      } else {
        error = std::move(std::get<1>(loaded));
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (error) {
    std::fprintf(stderr, "[vault] unreadable at session spawn, starting without injected keys: %s\n", error->c_str());
    std::fflush(stderr);
    std::string payload = "{\"sessionId\":";
    pty::append_json_string(payload, session_id);
    payload += ",\"message\":";
    pty::append_json_string(payload, *error);
    payload += '}';
    try {
      app.emit("vault-error", payload);
    } catch (...) {
    }
  }
  return out;
}

// Our start-up file for bash sessions in the private temporary folder, written when it is
// missing or differs; nullopt when it cannot be (bash then starts as a login shell).
std::optional<std::string> bash_rcfile(const std::filesystem::path& temp) {
  static const std::string script = pty::bash_startup_script();
  static constexpr const char* kName = "bash-session.rc";
  try {
    if (!ensure_private_dir(temp).empty()) return std::nullopt;
    fsx::UniqueFd dir(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return std::nullopt;
    auto current = fsx::read_regular_file(dir.get(), kName, 65536);
    if (!current || *current != script) fsx::replace_file(dir.get(), kName, script, 0600);
    return (temp / kName).string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Only for a shell that, interrupted, shows neither a prompt nor that it reads again: the
// command is typed then all the same. A shell that answers at all, however slowly, answers
// long before.
constexpr std::chrono::seconds kSilentAfterInterrupt{60};
// How long the interrupt waits for a shell that showed its prompt to wait for a key.
constexpr std::chrono::seconds kWaitForReading{2};

void delayed_agent_command(AppHandle& app, const std::string& session_id, const std::string& command,
                           std::uint64_t delay_ms, const std::shared_ptr<PromptFlag>& prompt) {
  // Without the flag the session was closed already: nothing could be typed into it.
  if (!prompt) return;
  using namespace std::chrono;
  const auto wait = milliseconds(std::min<std::uint64_t>(delay_ms, std::uint64_t{1} << 40));
  bool at_prompt = false;
  {
    std::unique_lock lock(prompt->mu);
    prompt->cv.wait_for(lock, wait, [&] { return prompt->ready || prompt->cancelled; });
    if (prompt->cancelled) return;
    at_prompt = prompt->ready;
  }
  auto manager = app.state().get<PtyManager>();
  if (!manager) return;
  // At the prompt: clear whatever is on the line, and type the command once the shell shows
  // its prompt again, or that its line editor reads again. A shell still handling the
  // interrupt can drop what is typed meanwhile. An interrupt that came just before the line
  // editor began to read is acted on only among the keys that follow, and loses one of them:
  // the interrupt goes once the shell waits for input, and should it still come early, the
  // command goes after a line kill (Ctrl+U), which on the empty line of a shell that reads
  // does nothing. A shell that has shown no prompt yet may still be reading its profile, and
  // the interrupt would cut that short (losing PATH and the rest of its environment); the
  // terminal keeps the typed command until the shell reads it.
  std::string typed = command + "\r";
  if (at_prompt) {
    std::uint64_t before;
    {
      std::lock_guard lock(prompt->mu);
      before = prompt->shown;
      prompt->watched = true;
    }
    // Sent inside the shell's wait for a key, the interrupt ends that wait, and the line
    // editor starts a new line.
    for (const auto until = steady_clock::now() + kWaitForReading; steady_clock::now() < until;) {
      const auto waits = manager->foreground_waits_for_input(session_id);
      if (!waits || *waits) break;
      std::unique_lock lock(prompt->mu);
      if (prompt->cv.wait_for(lock, milliseconds(5), [&] { return prompt->cancelled; })) return;
    }
    (void)manager->write_session(session_id, "\x03");
    std::unique_lock lock(prompt->mu);
    prompt->cv.wait_for(lock, kSilentAfterInterrupt, [&] { return prompt->shown > before || prompt->cancelled; });
    prompt->watched = false;
    if (prompt->cancelled) return;
    typed.insert(0, "\x15");
  }
  (void)manager->write_session(session_id, typed);
}

}  // namespace

namespace pty {

void kill_process_tree(PtySession& session, const std::string& session_id) {
  {
    std::lock_guard lock(session.child->mu);
    // The program's keeper ends everything under it, also what left the session, cleared
    // its environment or double-forked. The marker scan catches what got out from under
    // the keeper all the same (the keeper itself killed from inside the session).
    if (auto& child = session.child->child) (void)child->kill();
    kill_session_processes(kNoSession, "QUORVALE_SESSION=" + session_id);
  }
  std::lock_guard lock(session.pty->mu);
  session.pty->handles.writer.reset();
  session.pty->handles.master.reset();
}

}  // namespace pty

PtyManager::PtyManager(std::shared_ptr<pty::PtySystem> system) : system_(std::move(system)) {}

PtyManager::Shard& PtyManager::shard_of(std::string_view id) const {
  return shards_[std::hash<std::string_view>{}(id) % kShards];
}

Result<NewSession> PtyManager::create_session(AppHandle& app, const std::optional<std::string>& shell,
                                               const std::optional<std::string>& cwd, std::uint16_t rows,
                                               std::uint16_t cols) {
  std::string id = pty::new_uuid_v4();

  // The terminal takes the size as given; only resizing bounds it.
  auto opened = system_->open(rows, cols);
  if (failed(opened)) return std::get<1>(opened);
  pty::PtyPair pair = std::move(std::get<0>(opened));

  std::string program = shell ? *shell : pty::default_shell();
  std::optional<std::string> rcfile = bash_rcfile(app.paths().temp);
  std::vector<std::string> args = pty::shell_args(program, rcfile ? &*rcfile : nullptr);

  Injected injected = read_injected_entries(app, id);

  std::string path_s, home_s, wt_s;
  pty::SessionEnvInput env_in;
  env_in.base = system_->base_environment();
  env_in.session_id = id;
  env_in.rows = rows;
  env_in.cols = cols;
  env_in.injected = std::move(injected);
  env_in.process_path = process_var("PATH", path_s);
  env_in.process_home = process_var("HOME", home_s);
  env_in.process_wt_session = process_var("WT_SESSION", wt_s);
  pty::SpawnCommand command{program, std::move(args), cwd, pty::build_session_env(env_in)};
  for (auto& [name, value] : env_in.injected) wipe(value);

  auto spawned = system_->spawn(*pair.slave, command);
  command.env.wipe();  // it may hold injected secrets
  if (failed(spawned)) return std::get<1>(spawned);
  std::unique_ptr<pty::PtyChild> child = std::move(std::get<0>(spawned));

  auto writer = pair.master->take_writer();
  if (failed(writer)) return std::get<1>(writer);
  auto reader = pair.master->clone_reader();
  if (failed(reader)) return std::get<1>(reader);

  auto session = std::make_shared<PtySession>();
  session->pty = std::make_shared<PtyLock>();
  session->pty->handles.writer = std::move(std::get<0>(writer));
  session->pty->handles.master = std::move(pair.master);
  session->child = std::make_shared<ChildLock>();
  session->child->child = std::move(child);
  session->closed = std::make_shared<std::atomic<bool>>(false);
  session->prompt_ready = std::make_shared<PromptFlag>();
  session->gate = std::make_shared<pty::OutputGate>(flow_share_);

  {
    Shard& shard = shard_of(id);
    std::unique_lock lock(shard.mu);
    shard.map[id] = session;
  }

  std::string err = pty::start_thread(
      [&app, id, stream = std::move(std::get<0>(reader)), closed = session->closed, prompt = session->prompt_ready,
       pty_lock = session->pty, gate = session->gate]() mutable {
        pty::reader_loop(app, id, std::move(stream), std::move(closed), std::move(prompt), std::move(pty_lock),
                         std::move(gate));
      },
      threads_);
  if (!err.empty()) {
    {
      Shard& shard = shard_of(id);
      std::unique_lock lock(shard.mu);
      shard.map.erase(id);
    }
    session->closed->store(true);
    pty::kill_process_tree(*session, id);
    return err;
  }
  pair.slave.reset();
  return NewSession{id};
}

Result<Unit> PtyManager::write_session(const std::string& id, std::string_view bytes) {
  const Shard& shard = shard_of(id);
  std::shared_lock lock(shard.mu);
  auto it = shard.map.find(id);
  if (it == shard.map.end()) return "Session " + id + " not found";
  PtyLock& pty = *it->second->pty;
  std::lock_guard pty_lock(pty.mu);
  if (!pty.handles.writer) return std::string("Session writer closed");
  return pty.handles.writer->write(bytes);
}

std::optional<bool> PtyManager::foreground_waits_for_input(const std::string& id) const {
  const Shard& shard = shard_of(id);
  std::shared_lock lock(shard.mu);
  auto it = shard.map.find(id);
  if (it == shard.map.end()) return std::nullopt;
  PtyLock& pty = *it->second->pty;
  std::lock_guard pty_lock(pty.mu);
  if (!pty.handles.master) return std::nullopt;
  return pty.handles.master->foreground_waits_for_input();
}

Result<Unit> PtyManager::resize_session(const std::string& id, std::uint16_t rows, std::uint16_t cols) {
  rows = std::max<std::uint16_t>(rows, 4);
  cols = std::max<std::uint16_t>(cols, 20);
  const Shard& shard = shard_of(id);
  std::shared_lock lock(shard.mu);
  auto it = shard.map.find(id);
  if (it == shard.map.end()) return "Session " + id + " not found";
  PtyLock& pty = *it->second->pty;
  std::lock_guard pty_lock(pty.mu);
  if (!pty.handles.master) return std::string("Session master closed");
  return pty.handles.master->resize(rows, cols);
}

Result<Unit> PtyManager::close_session(const std::string& id) {
  std::shared_ptr<PtySession> session;
  {
    Shard& shard = shard_of(id);
    std::unique_lock lock(shard.mu);
    auto it = shard.map.find(id);
    if (it == shard.map.end()) return "Session " + id + " not found";
    session = std::move(it->second);
    shard.map.erase(it);
  }
  session->closed->store(true);
  session->prompt_ready->cancel();
  session->gate->close();
  std::string err = pty::start_thread([session, id] { pty::kill_process_tree(*session, id); }, threads_);
  if (!err.empty()) pty::kill_process_tree(*session, id);
  return Unit{};
}

void PtyManager::close_all() {
  std::vector<std::string> ids;
  for (const auto& shard : shards_) {
    std::shared_lock lock(shard.mu);
    for (const auto& [id, session] : shard.map) ids.push_back(id);
  }
  for (const auto& id : ids) (void)close_session(id);
}

Result<NewSession> PtyManager::launch_agent(AppHandle& app, const std::string& agent_command,
                                             const std::optional<std::string>& cwd, std::uint16_t rows,
                                             std::uint16_t cols, std::uint64_t delay_ms) {
  auto created = create_session(app, std::nullopt, cwd, rows, cols);
  if (failed(created)) return created;
  std::string id = std::get<0>(created).id;
  std::string err = pty::start_thread(
      [&app, id, agent_command, delay_ms, prompt = prompt_flag(id)] {
        delayed_agent_command(app, id, agent_command, delay_ms, prompt);
      },
      threads_);
  if (!err.empty()) {
    (void)close_session(id);
    return err;
  }
  return NewSession{id};
}

Result<Unit> PtyManager::acknowledge_output(const std::string& id, const std::string& window, std::uint64_t units) {
  const Shard& shard = shard_of(id);
  std::shared_lock lock(shard.mu);
  auto it = shard.map.find(id);
  if (it == shard.map.end()) return "Session " + id + " not found";
  it->second->gate->acknowledge(window, units);
  return Unit{};
}

void PtyManager::forget_window(const std::string& window) {
  for (const auto& shard : shards_) {
    std::shared_lock lock(shard.mu);
    for (const auto& [id, session] : shard.map) session->gate->forget(window);
  }
}

std::shared_ptr<pty::OutputGate> PtyManager::output_gate(const std::string& id) const {
  const Shard& shard = shard_of(id);
  std::shared_lock lock(shard.mu);
  auto it = shard.map.find(id);
  return it == shard.map.end() ? nullptr : it->second->gate;
}

std::shared_ptr<PromptFlag> PtyManager::prompt_flag(const std::string& id) const {
  const Shard& shard = shard_of(id);
  std::shared_lock lock(shard.mu);
  auto it = shard.map.find(id);
  return it == shard.map.end() ? nullptr : it->second->prompt_ready;
}

bool PtyManager::contains(const std::string& id) const {
  const Shard& shard = shard_of(id);
  std::shared_lock lock(shard.mu);
  return shard.map.count(id) != 0;
}

void PtyManager::shutdown() {
  close_all();
  threads_->wait_idle();
}

}  // namespace qv
