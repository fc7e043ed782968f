#pragma once
// The pseudo-terminal layer: open a terminal of a given size, start a program on its slave
// side, write into it, read from it, resize it, and end the program. The sessions use it
// only through these interfaces, so tests can put a scripted terminal in its place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/host_services.hpp"

namespace qv::pty {

// A program's environment: names are unique and case-sensitive, in insertion order.
class Env {
 public:
  using Var = std::pair<std::string, std::string>;
  Env() = default;
  explicit Env(std::vector<Var> vars) : vars_(std::move(vars)) {}

  static Env from_process();  // the process's own environment block, without the program's own variables

  const std::string* get(std::string_view name) const;
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  const std::vector<Var>& vars() const { return vars_; }
  // Overwrites every value (they may be secrets) before the memory is released.
  void wipe();

 private:
  std::vector<Var> vars_;
};

struct SpawnCommand {
  std::string program;             // a name without "/" is looked up on the environment's PATH
  std::vector<std::string> args;   // after the program itself (argv[0] is `program`)
  std::optional<std::string> cwd;  // see resolve_cwd
  Env env;
};

// Input bytes a session may hold for a program that does not read them.
inline constexpr std::size_t kInputQueueLimit = 16 * 1024 * 1024;

// Bytes into the terminal's input. Never blocks: what the terminal cannot take at once is
// queued and written, in order, as the program reads; past kInputQueueLimit queued bytes
// a write is refused whole.
class PtyWriter {
 public:
  virtual ~PtyWriter() = default;
  virtual Result<Unit> write(std::string_view bytes) = 0;
  virtual void flush() {}
};

// The terminal's output as a blocking stream: a positive count of bytes read, 0 at the end
// (the program side has gone, or the master side was released), negative on an error.
class PtyReader {
 public:
  virtual ~PtyReader() = default;
  virtual std::ptrdiff_t read(char* buf, std::size_t cap) = 0;
  // True when more output is waiting to be read, or follows within a moment.
  virtual bool more_waiting() { return false; }
};

// The program started on the slave side.
class PtyChild {
 public:
  virtual ~PtyChild() = default;
  virtual std::optional<int> pid() const = 0;
  // Ends the program (if it still runs) and reaps it.
  virtual Result<Unit> kill() = 0;
};

class PtySlave {
 public:
  virtual ~PtySlave() = default;
};

// Releasing the master side closes the terminal; a reader blocked on it returns 0.
class PtyMaster {
 public:
  virtual ~PtyMaster() = default;
  virtual Result<Unit> resize(std::uint16_t rows, std::uint16_t cols) = 0;
  virtual Result<std::unique_ptr<PtyWriter>> take_writer() = 0;
  virtual Result<std::unique_ptr<PtyReader>> clone_reader() = 0;
  // Whether the terminal's foreground program sleeps waiting for input (a read or a wait for
  // one): an interrupt then reaches it inside that wait. nullopt where that cannot be told.
  virtual std::optional<bool> foreground_waits_for_input() { return std::nullopt; }
};

struct PtyPair {
  std::unique_ptr<PtyMaster> master;
  std::unique_ptr<PtySlave> slave;
};

class PtySystem {
 public:
  virtual ~PtySystem() = default;
  virtual Result<PtyPair> open(std::uint16_t rows, std::uint16_t cols) = 0;
  virtual Result<std::unique_ptr<PtyChild>> spawn(PtySlave& slave, const SpawnCommand& command) = 0;
  // What a session's environment starts from.
  virtual Env base_environment() { return Env::from_process(); }
};

// The real terminals of this machine.
std::shared_ptr<PtySystem> system_pty();

// The program's file: a name containing "/" as it is (relative to the process's folder),
// else the first executable file of that name in the non-empty entries of `path`; nullopt
// when there is none.
std::optional<std::string> resolve_program(const std::string& program, const std::string* path);

// The folder the program starts in: `cwd` when it names an existing folder, else `home`
// when that does, else the process's current folder (nullopt: stay where we are).
std::optional<std::string> resolve_cwd(const std::optional<std::string>& cwd, const std::string* home);

}  // namespace qv::pty
