#pragma once
// Test hosts for the terminal sessions: an in-process application that records events, and
// a driver for the black-box harness.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include "harness/client.hpp"
#include "test_app.hpp"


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

using testing::RecordedEvent;
using App = testing::TestApp;

inline Paths paths_under(const std::filesystem::path& home) {
  return Paths{home / "data", home, home / "Downloads", home / "tmp"};
}

// {"ok": value} or {"err": text}, as the harness writes answers.
inline json call(App& app, const std::string& cmd, json args = json::object()) {
  Answer a = app.call(cmd, std::move(args));
  if (a.is_error()) return {{"err", a.body}};
  return {{"ok", json::parse(a.body)}};
}
// The new session's id, or "" when creation failed.
inline std::string create(App& app, const std::string& shell, int rows = 24, int cols = 80, json cwd = nullptr) {
  auto r = call(app, "create_pty", {{"shell", shell}, {"cwd", std::move(cwd)}, {"rows", rows}, {"cols", cols}});
  return r.contains("ok") ? r["ok"].get<std::string>() : std::string();
}
inline void write(App& app, const std::string& id, const std::string& data) {
  call(app, "write_pty", {{"sessionId", id}, {"data", data}});
}

// Everything "pty-output" carried for the session, in order.
inline std::string output_of(const std::vector<RecordedEvent>& events, const std::string& id) {
  std::string out;
  for (const auto& e : events)
    if (e.name == "pty-output" && e.payload.value("sessionId", "") == id) out += e.payload["data"].get<std::string>();
  return out;
}
inline std::optional<std::string> closed_reason(const std::vector<RecordedEvent>& events, const std::string& id) {
  for (const auto& e : events)
    if (e.name == "pty-session-closed" && e.payload.value("sessionId", "") == id) return e.payload["reason"];
  return std::nullopt;
}

inline std::string output(App& app, const std::string& id) { return output_of(app.events("pty-output"), id); }
inline bool wait_output(App& app, const std::string& id, const std::string& needle) {
  return app.wait_for(
      "pty-output", [&](const auto& ev) { return output_of(ev, id).find(needle) != std::string::npos; }, kAwait);
}
inline std::optional<std::string> wait_closed(App& app, const std::string& id) {
  std::optional<std::string> reason;
  app.wait_for(
      "pty-session-closed", [&](const auto& ev) { return (reason = closed_reason(ev, id)).has_value(); }, kAwait);
  return reason;
}

// Events or answers of the harness, with a wait for a condition on them.
class Recorder {
 public:
  void add(RecordedEvent e) {
    {
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  bool wait(const std::function<bool(const std::vector<RecordedEvent>&)>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kAwait, [&] { return pred(events_); });
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::string output(const std::string& id) const { return output_of(events(), id); }
  bool wait_output(const std::string& id, const std::string& needle) {
    return wait([&](const auto& ev) { return output_of(ev, id).find(needle) != std::string::npos; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
};

// The black-box harness as a child process: requests on its standard input, answers and
// events collected from its standard output.
class Harness {
 public:
  explicit Harness(const std::map<std::string, std::string>& env_overrides) {
    auto env = testing::current_environment();
    for (const auto& [k, v] : env_overrides) env[k] = v;
    auto proc = testing::spawn_harness(env);
    pid_ = proc.pid;
    in_ = proc.in;
    out_ = proc.out;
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
