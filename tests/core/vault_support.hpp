/*
 * Runs the vault's commands in two ways, inside the test process and as separate processes against
 * a real keyring. In process, VaultFixture installs FakeStore and a settable clock, and Commands
 * sends each call through the dispatcher to a CaptureResponder, which blocks until the answer
 * arrives. Out of process, KeyringBus starts a bus and a keyring daemon, its env() points clients
 * at them, and run_harness() feeds JSON lines to a child and sorts its output into answers and
 * events. The vault's store, key cache, guard and clock are process-wide, so the fixture resets
 * them around each test. KeyringBus has to outlive the runs that use its environment.
 */
#pragma once
// Test fixtures for the vault: a temporary home, an in-memory credential store, an
// application handle with an in-memory clipboard and a dispatcher to call commands by name,
// and a private session bus with its own gnome-keyring for the credential-store tests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "lib/app_handle.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"
#include "platform/keyring.hpp"
#include "pty/manager.hpp"
#include "vault/guard.hpp"
#include "vault/vault.hpp"

extern char** environ;

namespace qv::vault_test {

namespace fs = std::filesystem;

// A file that cannot be opened gives "", the same as an empty one. run_process() relies on this
// when the child could not be started and its output files do not exist.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is flushed and closed on return, so a process started next sees the whole content.
inline void write_file(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

struct TempHome {
  fs::path root;
  TempHome() {
    // mkdtemp() writes the generated name over the X characters, so it needs a writable buffer of
    // its own.
    std::string tmpl = (fs::temp_directory_path() / "qv-vault-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
  }
  ~TempHome() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Paths paths() const {
    Paths p;
    p.home = root;
    p.app_data = root / "data" / kAppIdentifier;
    p.temp = root / "tmp";
    return p;
  }
  fs::path vault_file() const { return paths().app_data / "vault.enc"; }
};

// The credential store in memory; a failure can be set for each operation.
class FakeStore final : public keyring::CredentialStore {
 public:
  // Guards the fields below, since commands may reach the store from other threads.
  std::mutex mu;
  std::map<std::string, std::string> items;  // "service/user" -> secret
  // A failure that is set stays in force for each later call of its kind until the test clears it.
  std::optional<std::string> read_failure, create_failure, remove_failure;
  int reads = 0, creates = 0, removes = 0;

  static std::string key(const keyring::Credential& c) { return c.service + "/" + c.user; }
  keyring::ReadResult read(const keyring::Credential& c) override {
    std::lock_guard lock(mu);
    // Counted before the failure check, here and in the other two operations, so the counters
    // include failed attempts.
    ++reads;
    if (read_failure) return keyring::Failure{*read_failure};
    auto it = items.find(key(c));
    // An absent item is an answer of its own, distinct from a store that failed.
    if (it == items.end()) return keyring::Missing{};
    return it->second;
  }
  std::variant<keyring::Stored, keyring::Failure> create(const keyring::Credential& c, const std::string& s) override {
    std::lock_guard lock(mu);
    ++creates;
    if (create_failure) return keyring::Failure{*create_failure};
    items[key(c)] = s;
    return keyring::Stored{};
  }
  keyring::RemoveResult remove(const keyring::Credential& c) override {
    std::lock_guard lock(mu);
    ++removes;
    if (remove_failure) return keyring::Failure{*remove_failure};
    // erase() returns 0 or 1. Both arms are converted to RemoveResult because the conditional
    // operator needs a common type.
    return items.erase(key(c)) ? keyring::RemoveResult(keyring::Stored{}) : keyring::RemoveResult(keyring::Missing{});
  }
  std::string vault_key_text() {
    std::lock_guard lock(mu);
    // Looked up with count() first, because operator[] alone would insert an empty item and change
    // the store under test.
    return items.count("Quorvale Vault/dek") ? items["Quorvale Vault/dek"] : "";
  }
};

// The application without a window system, with a clipboard in memory.
class TestApp final : public AppHandle, public HostServices {
 public:
  explicit TestApp(Paths p) : AppHandle(std::move(p)) {}
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(event, payload);
  }
  HostServices& host() override { return *this; }

  Result<Unit> clipboard_write_text(const std::string& text) override {
    std::lock_guard lock(mu);
    // A set failure leaves the previous text and its secret flag as they were.
    if (clipboard_failure) return *clipboard_failure;
    clipboard = text;
    clipboard_secret = false;
    cv.notify_all();
    return Unit{};
  }
  Result<Unit> clipboard_write_secret_text(const std::string& text) override {
    // The plain write takes and releases mu itself, so the lock here may only be taken afterwards;
    // std::mutex cannot be locked twice by one thread. The flag is set last because the plain
    // write clears it.
    auto r = clipboard_write_text(text);
    std::lock_guard lock(mu);
    if (!failed(r)) clipboard_secret = true;
    return r;
  }
  Result<std::optional<std::string>> clipboard_read_text() override {
    std::lock_guard lock(mu);
    // Counted and signalled so that a test can wait until a read has taken place.
    ++clipboard_reads;
    cv.notify_all();
    return clipboard;
  }
  // A string returned as a Result is its error, so image writes and window queries fail here.
  Result<Unit> clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override { return std::string("no images"); }
  Result<bool> is_window_foreground(const std::string&) override { return std::string("no windows"); }

  // Waits until `pred` holds (checked under the lock), at most 10 s.
  template <typename Pred>
  bool wait_for(Pred pred) {
    // The result is false when the time runs out. The predicate runs with mu held, so it should
    // read the fields directly and not call a method that locks mu.
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), pred);
  }

  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> clipboard;
  bool clipboard_secret = false;
  int clipboard_reads = 0;
  std::optional<std::string> clipboard_failure;
  std::vector<std::pair<std::string, std::string>> events;
};

struct Reply {
  bool ok = false;
  nlohmann::ordered_json value;  // the answer when ok
  std::string error;             // the error text otherwise
};

// Commands that run off the main thread answer later: wait() waits for the answer.
class CaptureResponder final : public Responder {
 public:
  void respond(Answer a) override {
    std::lock_guard lock(mu_);
    if (a.kind == Answer::Kind::Error) {
      // An error body is kept as plain text; only a success body is parsed as JSON.
      reply_.error = a.body;
    } else {
      reply_.ok = true;
      reply_.value = nlohmann::ordered_json::parse(a.body);
    }
    // Set under the same lock as the reply, so a waiter that sees it also sees the complete reply.
    answered_ = true;
    cv_.notify_all();
  }
  Reply wait() {
    std::unique_lock lock(mu_);
    // The predicate covers an answer that came before wait() was called. There is no time limit: a
    // command that does not answer blocks the test.
    cv_.wait(lock, [&] { return answered_; });
    return reply_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool answered_ = false;
  Reply reply_;
};

// Calls commands by name through the real dispatcher, as the front end does.
class Commands {
 public:
  explicit Commands(TestApp& app) : dispatcher_(app, registry_) {
    register_all_commands(registry_);
    // An application that already has a PtyManager keeps it, along with its sessions.
    if (!app.state().get<PtyManager>()) app.state().manage(std::make_shared<PtyManager>());
  }
  Reply call(const std::string& cmd, const json& args = json::object()) {
    // Shared with the request, so the responder stays alive on whichever thread the answer comes
    // from.
    auto r = std::make_shared<CaptureResponder>();
    Request req;
    req.cmd = cmd;
    req.args = args;
    req.responder = r;
    // Nothing will answer a request that was not accepted, so waiting would block for good. The
    // default Reply, not ok and with no error text, is returned instead.
    if (!dispatcher_.invoke_handler(std::move(req))) {
      ADD_FAILURE() << cmd;
      return {};
    }
    return r->wait();
  }

 private:
  // Declared before dispatcher_, since members are initialised in order of declaration and
  // dispatcher_ is constructed from it.
  CommandRegistry registry_;
  Dispatcher dispatcher_;
};

// A fresh process's vault state, the fake store in place, and a clock the test controls.
class VaultFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Store, cache, guard and clock are set before the application exists, so nothing it does can
    // meet the state of an earlier test.
    store = std::make_shared<FakeStore>();
    vault::testing::set_credential_store(store);
    vault::forget_cached_vault_key();
    vault::testing::reset_guard();
    now = 1'700'000'000;
    vault::testing::set_clock([this] { return now.load(); });
    app = std::make_unique<TestApp>(home.paths());
    cmds = std::make_unique<Commands>(*app);
  }
  void TearDown() override {
    // The clock's lambda holds this fixture's pointer, so it has to be removed before the fixture
    // is destroyed.
    vault::testing::set_clock(nullptr);
    vault::testing::set_credential_store(nullptr);
    vault::forget_cached_vault_key();
    vault::testing::reset_guard();
  }
  // A fresh process: same files and credential store, nothing cached.
  void restart() {
    vault::forget_cached_vault_key();
    vault::testing::reset_guard();
  }
  Reply call(const std::string& cmd, const json& args = json::object()) { return cmds->call(cmd, args); }
  // Returns the new entry's id, or "" after a recorded failure, so the calling test goes on.
  std::string add(const std::string& name, const std::string& env, const std::string& value, bool inject = true) {
    auto r = call("vault_add", {{"name", name}, {"env", env}, {"value", value}, {"inject", inject}});
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? r.value["id"].get<std::string>() : "";
  }

  TempHome home;
  std::shared_ptr<FakeStore> store;
  // Atomic because a command on another thread may read the clock while the test moves it.
  std::atomic<std::int64_t> now{0};
  std::unique_ptr<TestApp> app;
  // Declared after app and so destroyed before it, because its dispatcher was built on that
  // application.
  std::unique_ptr<Commands> cmds;
};

// ---- processes ------------------------------------------------------------------------------

struct ProcessResult {
  // The raw status from waitpid(), to be read with WIFEXITED and its relatives; -1 means that the
  // process was not started.
  int status = -1;
  std::string out, err;
};

// Runs `argv` with exactly `env`, `input` on its standard input.
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 const std::string& input, const fs::path& scratch) {
  static std::atomic<int> n{0};
  // The process id and the counter together keep the file names apart when several runs, or
  // several test processes, use one scratch directory.
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(n++);
  fs::path in = scratch / ("in-" + tag), out = scratch / ("out-" + tag), err = scratch / ("err-" + tag);
  write_file(in, input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Files instead of pipes: the child can write any amount to both outputs without blocking on a
  // parent that is not reading yet.
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // These arrays only point into the strings of argv and env, which must stay unchanged until the
  // spawn returns. Each ends with a null pointer, as exec requires.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  ProcessResult r;
  // Returns an error number, not -1, so 0 alone means success. The wait has no time limit, and the
  // outputs are read only after the child has ended.
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) == 0) {
    ::waitpid(pid, &r.status, 0);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = read_file(out);
  r.err = read_file(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// The process environment without the variables that would reach the user's own session.
inline std::vector<std::string> base_env() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    for (const char* drop : {"DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_DATA_HOME=",
                             "XDG_RUNTIME_DIR=", "QUORVALE_TEST_"}) {
      // A prefix match, so "HOME=" drops only that variable, while "QUORVALE_TEST_", which has no
      // equals sign, drops the whole family. A cleared entry is skipped below.
      if (kv.rfind(drop, 0) == 0) kv.clear();
    }
    if (!kv.empty()) env.push_back(kv);
  }
  return env;
}

// Answers and events of one harness run, by request id.
struct HarnessRun {
  std::map<int, nlohmann::ordered_json> answers;
  std::vector<nlohmann::ordered_json> events;
  std::string stderr_text;
  // Throws std::out_of_range when there is no answer with this id.
  const nlohmann::ordered_json& at(int id) const { return answers.at(id); }
  // Gives "" both for a success and for an id without an answer.
  std::string err(int id) const { return answers.count(id) && answers.at(id).contains("err") ? answers.at(id)["err"].get<std::string>() : ""; }
  // A null stands for an error, a missing answer or a result that is itself null, as for
  // vault_reset; err() tells the first case from the others.
  nlohmann::ordered_json ok(int id) const { return answers.count(id) && answers.at(id).contains("ok") ? answers.at(id)["ok"] : nullptr; }
};

inline HarnessRun run_harness(const std::vector<json>& requests, const std::vector<std::string>& env, const fs::path& scratch) {
  std::string input;
  // One request per line; dump() without an indent puts no line breaks into the text.
  for (const auto& r : requests) input += r.dump() + "\n";
  auto p = run_process({QV_HARNESS_PATH}, env, input, scratch);
  HarnessRun run;
  run.stderr_text = p.err;
  std::istringstream lines(p.out);
  std::string line;
  while (std::getline(lines, line)) {
    // With exceptions turned off, a line that is not JSON comes back as discarded and is skipped,
    // so stray output does not break the run.
    auto j = nlohmann::ordered_json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    // Events are recognised first; the other objects count as answers if their id is a number, and
    // a second answer to the same id replaces the first.
    if (j.contains("event")) run.events.push_back(j);
    else if (j.contains("id") && j["id"].is_number()) run.answers[j["id"].get<int>()] = j;
  }
  return run;
}

// ---- a private session bus with its own keyring -------------------------------------------

class KeyringBus {
 public:
  // The same for each start, so the login keyring made by the first start opens again in later
  // ones.
  static constexpr const char* kPassword = "quorvale-keyring-test";

  explicit KeyringBus(const fs::path& home) : home_(home) {
    fs::create_directories(home_ / "share");
    const std::string sock = (home_ / "bus").string();
    address_ = "unix:path=" + sock;
    // --nofork keeps the daemon in the spawned process, so bus_pid_ is the process to stop later.
    // The loop below gives it about 5 seconds, 500 tries 10 ms apart.
    bus_pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, base_env(), nullptr);
    // Ready once the socket accepts connections.
    for (int i = 0; i < 500 && !connectable(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~KeyringBus() {
    // Stopping the keyring makes D-Bus calls that can throw, which a destructor must not let out.
    // It comes first because it needs the connection and the bus, both released below.
    try {
      stop_keyring();
    } catch (const std::exception&) {
    }
    if (conn_) g_object_unref(conn_);
    if (bus_pid_ > 0) {
      ::kill(bus_pid_, SIGTERM);
      ::waitpid(bus_pid_, nullptr, 0);
    }
  }

  // Starts gnome-keyring on the bus; `unlocked` opens (or first creates) its login keyring
  // with kPassword, else the keyring stays locked as after a login without unlocking.
  void start_keyring(bool unlocked) {
    stop_keyring();
    // A session path belongs to the daemon that issued it; the next call to session() opens one
    // with the new daemon.
    session_.clear();
    std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    if (unlocked) argv.push_back("--unlock");
    // --unlock reads the password from standard input up to its end. spawn() writes the characters
    // without a newline and closes the pipe, so nothing extra becomes part of the password.
    keyring_pid_ = spawn(argv, env(), unlocked ? kPassword : "");
    // Without this wait a client could ask for the service before it is on the bus.
    wait_for_name("org.freedesktop.secrets");
  }
  // Stops (SIGSTOP) or resumes (SIGCONT) the running keyring: a service that hangs.
  void signal_keyring(int sig) { ::kill(keyring_pid_, sig); }
  void stop_keyring() {
    // The guard matters because kill() with -1 would signal each process the user may signal.
    // SIGCONT goes first since a stopped process does not act on SIGTERM until it is resumed.
    if (keyring_pid_ > 0) {
      ::kill(keyring_pid_, SIGCONT);
      ::kill(keyring_pid_, SIGTERM);
      ::waitpid(keyring_pid_, nullptr, 0);
      keyring_pid_ = -1;
      // Waits until the old name is gone; otherwise the wait in the next start could be satisfied
      // by the daemon that is just leaving.
      wait_for_name("org.freedesktop.secrets", false);
    }
  }

  // The environment of a client of this bus and keyring (no display: an unlock prompt fails
  // at once instead of waiting for a user).
  std::vector<std::string> env() const {
    // base_env() has removed the three variables added below, so each of them appears only once.
    auto e = base_env();
    e.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    e.push_back("HOME=" + home_.string());
    e.push_back("XDG_DATA_HOME=" + (home_ / "share").string());
    return e;
  }
  // Under the directory that env() passes as XDG_DATA_HOME.
  fs::path vault_file() const { return home_ / "share" / kAppIdentifier / "vault.enc"; }

  // ---- a plain D-Bus client of the Secret Service, independent of the code under test ---

  struct Items {
    // D-Bus object paths of the items, not their secrets.
    std::vector<std::string> unlocked, locked;
  };
  Items search(const std::string& service = "Quorvale Vault", const std::string& user = "dek") {
    GVariantBuilder attrs;
    g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attrs, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attrs, "{ss}", "user", user.c_str());
    GVariant* r = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
                       g_variant_new("(a{ss})", &attrs));
    Items items;
    GVariantIter *u = nullptr, *l = nullptr;
    // SearchItems answers with two lists, unlocked paths first and locked ones second. The
    // iterators are allocated here and freed below, while each path only points into r and is
    // copied before r is released.
    g_variant_get(r, "(aoao)", &u, &l);
    const char* path = nullptr;
    while (g_variant_iter_next(u, "&o", &path)) items.unlocked.emplace_back(path);
    while (g_variant_iter_next(l, "&o", &path)) items.locked.emplace_back(path);
    g_variant_iter_free(u);
    g_variant_iter_free(l);
    g_variant_unref(r);
    return items;
  }
  std::string secret(const std::string& item) {
    GVariant* r = call(item.c_str(), "org.freedesktop.Secret.Item", "GetSecret", g_variant_new("(o)", session().c_str()));
    const char* sess = nullptr;
    GVariant *params = nullptr, *bytes = nullptr;
    const char* type = nullptr;
    // The reply is one structure: session, parameters, value and content type. "&" borrows from r,
    // while "@ay" returns a new reference that has to be released.
    g_variant_get(r, "((&o@ay@ay&s))", &sess, &params, &bytes, &type);
    gsize len = 0;
    const char* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &len, 1));
    // Built with an explicit length, because the stored bytes do not end in a NUL.
    std::string out(data, len);
    g_variant_unref(params);
    g_variant_unref(bytes);
    g_variant_unref(r);
    return out;
  }
  // The vault key's password as stored, "" when there is none.
  std::string vault_key_text() {
    auto items = search();
    // A key in a locked keyring also gives "", since only unlocked items are considered.
    return items.unlocked.empty() ? "" : secret(items.unlocked.front());
  }
  void create_item(const std::string& secret_text, const std::string& service = "Quorvale Vault", const std::string& user = "dek") {
    GVariantBuilder attrs, props;
    g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
    // The same two attributes that search() asks for, so the item can be found by them.
    g_variant_builder_add(&attrs, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attrs, "{ss}", "user", user.c_str());
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string("test item"));
    g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Attributes", g_variant_builder_end(&attrs));
    // The structure that secret() takes apart: session, empty parameters because a plain session
    // encrypts nothing, the bytes themselves and the content type.
    GVariant* secret = g_variant_new("(o@ay@ays)", session().c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret_text.data(), secret_text.size(), 1),
                                     "text/plain");
    // The final FALSE tells the service not to replace an item with the same attributes, so a
    // second call adds another one beside it.
    GVariant* r = call("/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection", "CreateItem",
                       g_variant_new("(a{sv}@(oayays)b)", &props, secret, FALSE));
    g_variant_unref(r);
  }

 private:
  static bool connectable(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    // A real connection attempt, because the socket file can exist before the daemon is listening
    // on it.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
  }

  static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* input) {
    // A null input connects the child to /dev/null; any other, even "", gives it a pipe that is
    // closed after writing. The caller has to reap the returned pid; -1 means that nothing was
    // started.
    int pipefd[2] = {-1, -1};
    if (input && ::pipe(pipefd) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (input) {
      posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
      // If the child kept the write end open, it would hold its own input open and not see the end
      // of it.
      posix_spawn_file_actions_addclose(&fa, pipefd[1]);
    } else {
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // On failure the value of pid is unspecified, so it is put back to -1, which the stop code
    // recognises.
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (input) {
      ::close(pipefd[0]);
      // The password is far smaller than a pipe's buffer, so this write does not wait for the
      // child to read.
      if (*input) (void)!::write(pipefd[1], input, std::strlen(input));
      ::close(pipefd[1]);
    }
    return pid;
  }

  GDBusConnection* connection() {
    // Opened on first use and kept across keyring restarts, since the bus itself keeps running.
    if (!conn_) {
      GError* err = nullptr;
      // Connects by explicit address, so the test process does not touch the user's own session
      // bus. The message-bus flag makes GLib send the initial Hello that a bus daemon requires.
      conn_ = g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &err);
      if (!conn_) {
        std::string m = err ? err->message : "?";
        if (err) g_error_free(err);
        throw std::runtime_error("cannot connect to the private bus: " + m);
      }
    }
    return conn_;
  }

  GVariant* call(const char* path, const char* iface, const char* method, GVariant* args, const char* dest = "org.freedesktop.secrets") {
    GError* err = nullptr;
    // Takes over the floating args and returns a reply that the caller must unref. An error, or no
    // answer within 10 seconds, becomes an exception that names the method.
    GVariant* r = g_dbus_connection_call_sync(connection(), dest, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              10000, nullptr, &err);
    if (!r) {
      std::string m = err ? err->message : "?";
      if (err) g_error_free(err);
      throw std::runtime_error(std::string(method) + ": " + m);
    }
    return r;
  }

  std::string session() {
    if (session_.empty()) {
      // "plain" asks for a session without encryption, so secrets travel as their own bytes and no
      // key exchange is needed.
      GVariant* r = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                         g_variant_new("(sv)", "plain", g_variant_new_string("")));
      GVariant* out = nullptr;
      const char* path = nullptr;
      g_variant_get(r, "(v&o)", &out, &path);
      // Copied before r is released, because path points into r.
      session_ = path;
      g_variant_unref(out);
      g_variant_unref(r);
    }
    return session_;
  }

  void wait_for_name(const char* name, bool owned = true) {
    for (int i = 0; i < 1000; ++i) {
      // Asks the bus daemon itself, so the question works while no keyring is running.
      GVariant* r = call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                         "org.freedesktop.DBus");
      gboolean has = FALSE;
      g_variant_get(r, "(b)", &has);
      g_variant_unref(r);
      if (static_cast<bool>(has) == owned) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached after 1000 tries 10 ms apart, about 10 seconds. The failure is recorded and the
    // caller carries on.
    ADD_FAILURE() << "bus name " << name << (owned ? " never appeared" : " never went away");
  }

  fs::path home_;
  std::string address_;
  // -1 stands for not running; stopping and destruction act only on a positive pid.
  pid_t bus_pid_ = -1, keyring_pid_ = -1;
  GDBusConnection* conn_ = nullptr;
  std::string session_;
};

}  // namespace qv::vault_test
