#pragma once
// Drives quorvale-harness from a test: one request per line in, answers and events out.
// Each harness runs with a fresh temporary HOME (and XDG folders inside it).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace qv::testing {

/** This process's environment as a map, to start the harness with a variation of it. */
inline std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return vars;
}

struct HarnessProcess {
  pid_t pid;
  int in;   // its standard input
  int out;  // its standard output
};

/** Starts quorvale-harness with exactly `vars` as its environment. */
inline HarnessProcess spawn_harness(const std::map<std::string, std::string>& vars) {
  std::vector<std::string> strings;
  for (const auto& [k, v] : vars) strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::string path = QV_HARNESS_PATH;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::runtime_error("cannot start " + path);
  }
  return {pid, in[1], out[0]};
}

class Harness {
 public:
  using json = nlohmann::json;

  // Names of variables the harness starts without.
  struct Without {
    explicit Without(std::vector<std::string> n) : names(std::move(n)) {}
    std::vector<std::string> names;
  };

  // `env` adds to or replaces this process's environment.
  explicit Harness(std::map<std::string, std::string> env = {}) : Harness(std::move(env), Without({})) {}
  Harness(std::map<std::string, std::string> env, const Without& unset) {
    char tmpl[] = "/tmp/quorvale-harness-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    home_ = tmpl;
    auto vars = current_environment();
    vars["HOME"] = home_.string();
    vars["XDG_DATA_HOME"] = (home_ / ".local/share").string();
    vars["XDG_CONFIG_HOME"] = (home_ / ".config").string();
    vars["XDG_CACHE_HOME"] = (home_ / ".cache").string();
    vars.erase("XDG_DOWNLOAD_DIR");
    for (auto& [k, v] : env) vars[k] = v;
    for (const auto& k : unset.names) vars.erase(k);
    auto proc = spawn_harness(vars);
    pid_ = proc.pid;
    in_ = proc.in;
    out_ = proc.out;
  }

  ~Harness() {
    close_input();
    if (pid_ > 0) {
      // Give it the time it needs to close its sessions, then insist.
      if (!wait_exit(std::chrono::seconds(20))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  const std::filesystem::path& home() const { return home_; }
  pid_t pid() const { return pid_; }

  void send(const json& request) { send_raw(request.dump()); }

  void send_raw(std::string line) {
    line += '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(in_, p, left);
      if (n <= 0) throw std::runtime_error("harness input closed");
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next output line, or nullopt at the end of output or after the time-out.
  std::optional<json> next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        json j = json::parse(line, nullptr, false);
        if (j.is_discarded()) throw std::runtime_error("harness wrote a line that is not JSON: " + line);
        if (j.contains("id")) raw_[j["id"].dump()] = line;
        return j;
      }
      if (eof_) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) eof_ = true;
      else buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads until the answer with this id arrives; events and other answers read on the way
  // are kept (events(), answers()). Throws on a time-out.
  json answer(const json& id, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      if ((*it)["id"] == id) {
        json a = *it;
        answers_.erase(it);
        return a;
      }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto line = next(std::max(left, std::chrono::milliseconds(0)));
      if (!line) throw std::runtime_error("no answer for id " + id.dump());
      if (line->contains("event")) events_.push_back(*line);
      else if ((*line)["id"] == id) return *line;
      else answers_.push_back(*line);
    }
  }

  // Sends one request and waits for its answer.
  json call(const std::string& cmd, const json& args = json::object()) {
    json id = ++next_id_;
    send({{"id", id}, {"cmd", cmd}, {"args", args}});
    return answer(id);
  }

  // Like call(), with the answer's members in the order the harness wrote them.
  nlohmann::ordered_json call_ordered(const std::string& cmd, const json& args = json::object()) {
    json id = ++next_id_;
    send({{"id", id}, {"cmd", cmd}, {"args", args}});
    answer(id);
    return nlohmann::ordered_json::parse(raw_.at(id.dump()));
  }

  // Ends the input and reads everything up to the harness's exit.
  std::vector<json> finish(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    close_input();
    std::vector<json> lines;
    while (auto line = next(timeout)) lines.push_back(*line);
    return lines;
  }

  // Waits for the process to end; its exit status, or -1 after the time-out.
  int exit_status(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return wait_exit(timeout) ? status_ : -1;
  }

  const std::vector<json>& events() const { return events_; }

 private:
  bool wait_exit(std::chrono::milliseconds timeout) {
    if (exited_) return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // Drain output so the harness never blocks on a full pipe while exiting.
      pollfd p{out_, POLLIN, 0};
      if (!eof_ && ::poll(&p, 1, 20) > 0) {
        char chunk[65536];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) eof_ = true;
        else buf_.append(chunk, static_cast<std::size_t>(n));
      } else if (eof_) {
        ::usleep(20000);
      }
    }
  }

  std::filesystem::path home_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
  bool eof_ = false;
  bool exited_ = false;
  int status_ = -1;
  int next_id_ = 0;
  std::vector<json> events_;
  std::deque<json> answers_;
  std::map<std::string, std::string> raw_;  // answer lines as written, by id
};

}  // namespace qv::testing
