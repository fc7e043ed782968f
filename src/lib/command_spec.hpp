#pragma once
#include <cstddef>
#include <string_view>

namespace qv {

// How a keyed argument is decoded from the request's JSON object.
enum class ArgKind {
  Text, OptText, U16, U32, U64, I32, Number, OptNumber, OptU32, OptU64, OptI64, Bool, OptBool, TextList, U64List, Bytes,
  // Texts that become paths, file names or ids of files: a NUL byte in them is refused.
  Path, OptPath, PathList
};

// Sync: on the calling (main) thread, answered before the dispatcher returns. Task: on the
// runtime's pool. Worker: off the main thread for work that can take long (file trees,
// large files, the Secret Service), one command at a time in arrival order, so that the
// answers keep the order of the calls. Outside: a task that waits on the outside world
// (the network), on the runtime's lane for such calls, so that it never holds up the others.
enum class Mode { Sync, Task, Worker, Outside };

// The lane of an Outside command (see Runtime).
enum class Lane { Gateway, Usage, Updates };

struct ArgSpec {
  const char* key;
  ArgKind kind;
};

struct CommandSpec {
  const char* name;
  Mode mode;
  bool manager;  // receives the PtyManager state
  bool window;   // receives the calling window
  const ArgSpec* args;
  std::size_t arg_count;
  Lane lane = Lane::Gateway;
};

// Exact, case-sensitive lookup in the command table; nullptr when no command has this name.
const CommandSpec* find_command(std::string_view name) noexcept;

// Every command, in table order.
std::size_t command_count() noexcept;
const CommandSpec& command_at(std::size_t i) noexcept;

}  // namespace qv
