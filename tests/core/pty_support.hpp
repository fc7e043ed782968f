#pragma once
// Test hosts for the terminal sessions: an in-process application that records events, and
// a driver for the black-box harness.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"
#include "pty/manager.hpp"

extern char** environ;

namespace qv::test {

using namespace std::chrono_literals;
inline constexpr auto kAwait = 60s;  // how long a condition may take before the test fails

// A fresh private folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-pty-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& content, bool executable = false) {
  std::ofstream(p, std::ios::binary) << content;
  if (executable) std::filesystem::permissions(p, std::filesystem::perms::owner_all);
}

struct Event {
  std::string name;
  json payload;
};

// Records what a condition waits for; wait() returns once it holds or after kAwait.
class Recorder {
 public:
  void add(Event e) {
    {
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  bool wait(const std::function<bool(const std::vector<Event>&)>& pred, std::chrono::milliseconds limit = kAwait) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(events_); });
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Everything "pty-output" carried for the session, in order.
  std::string output(const std::string& id) const {
    std::lock_guard lock(mu_);
    return output_locked(id, events_);
  }
  static std::string output_locked(const std::string& id, const std::vector<Event>& events) {
    std::string out;
    for (const auto& e : events)
      if (e.name == "pty-output" && e.payload.value("sessionId", "") == id) out += e.payload["data"].get<std::string>();
    return out;
  }
  static std::optional<std::string> closed_reason(const std::string& id, const std::vector<Event>& events) {
    for (const auto& e : events)
      if (e.name == "pty-session-closed" && e.payload.value("sessionId", "") == id) return e.payload["reason"];
    return std::nullopt;
  }
  bool wait_output(const std::string& id, const std::string& needle) {
    return wait([&](const auto& ev) { return output_locked(id, ev).find(needle) != std::string::npos; });
  }
  std::optional<std::string> wait_closed(const std::string& id) {
    std::optional<std::string> reason;
    wait([&](const auto& ev) { return (reason = closed_reason(id, ev)).has_value(); });
    return reason;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// The application in-process, with the real dispatcher and session manager.
class TestApp final : public AppHandle, public HostServices {
 public:
  explicit TestApp(const std::filesystem::path& home)
      : AppHandle(Paths{home / "data", home, home / "Downloads", home / "tmp"}), dispatcher_(*this, registry_) {
    register_all_commands(registry_);
    state().manage(manager_);
  }
  ~TestApp() override { manager_->shutdown(); }

  void emit(const std::string& event, const std::string& payload_json) override {
    rec.add({event, json::parse(payload_json)});
  }
  HostServices& host() override { return *this; }
  Result<Unit> clipboard_write_text(const std::string&) override { return Unit{}; }
  Result<std::optional<std::string>> clipboard_read_text() override { return std::optional<std::string>(); }
  Result<Unit> clipboard_write_png(const std::vector<std::uint8_t>&) override { return Unit{}; }
  Result<bool> is_window_foreground(const std::string&) override { return false; }

  // Calls a command by name as the front end does; {"ok": value} or {"err": text}.
  json call(const std::string& cmd, json args = json::object()) {
    struct Capture : Responder {
      std::optional<Answer> answer;
      void respond(Answer a) override { answer = std::move(a); }
    };
    auto cap = std::make_shared<Capture>();
    Request r{cmd, std::move(args), "main", cap};
    dispatcher_.invoke_handler(std::move(r));
    if (!cap->answer) return {{"err", "no answer"}};
    if (cap->answer->is_error()) return {{"err", cap->answer->body}};
    return {{"ok", json::parse(cap->answer->body)}};
  }
  std::string create(const std::string& shell, int rows = 24, int cols = 80, json cwd = nullptr) {
    auto r = call("create_pty", {{"shell", shell}, {"cwd", cwd}, {"rows", rows}, {"cols", cols}});
    return r.contains("ok") ? r["ok"].get<std::string>() : std::string();
  }
  void write(const std::string& id, const std::string& data) { call("write_pty", {{"sessionId", id}, {"data", data}}); }

  PtyManager& manager() { return *manager_; }
  Recorder rec;

 private:
  std::shared_ptr<PtyManager> manager_ = std::make_shared<PtyManager>();
  CommandRegistry registry_;
  Dispatcher dispatcher_;
};

// The black-box harness as a child process: requests on its standard input, answers and
// events collected from its standard output.
class Harness {
 public:
  explicit Harness(const std::map<std::string, std::string>& env_overrides) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv(*e);
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env_overrides) env[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string path = QV_HARNESS_PATH;
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    reader_ = std::thread([this] { read_lines(); });
  }
  ~Harness() {
    close_input();
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      wait_exit();
    }
    if (reader_.joinable()) reader_.join();
    ::close(out_);
  }

  // Sends a request; returns its id.
  int send(const std::string& cmd, json args = json::object()) {
    int id = next_id_++;
    std::string line = json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    std::size_t off = 0;
    while (off < line.size()) {
      ssize_t n = ::write(in_, line.data() + off, line.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    return id;
  }
  // The answer to request `id`: {"ok": …} or {"err": …}; null if none came in time.
  json answer(int id) {
    json found;
    answers.wait([&](const auto& ev) {
      for (const auto& e : ev)
        if (e.name == "answer" && e.payload.value("id", -1) == id) return (found = e.payload), true;
      return false;
    });
    if (found.is_object()) found.erase("id");
    return found;
  }
  json call(const std::string& cmd, json args = json::object()) { return answer(send(cmd, std::move(args))); }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Waits for the process to end (up to kAwait); true when it exited by itself.
  bool wait_exit() {
    if (exited_) return true;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kAwait).count()));
      ::close(pidfd);
      if (r <= 0) return false;
    }
    int status;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    return true;
  }

  Recorder events;   // "pty-output", "pty-session-closed", …
  Recorder answers;  // one "answer" record per answered request

 private:
  void read_lines() {
    std::string buf;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) break;
      buf.append(chunk, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        json line = json::parse(buf.substr(0, nl), nullptr, false);
        buf.erase(0, nl + 1);
        if (line.contains("event")) events.add({line["event"], line["payload"]});
        else answers.add({"answer", line});
      }
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int next_id_ = 1;
  bool exited_ = false;
  std::thread reader_;
};

}  // namespace qv::test
