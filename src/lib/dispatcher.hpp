#pragma once
// The command dispatcher: selects an application command by its exact name, decodes its
// arguments against the command table, and runs it on the main thread or as a task.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "lib/command.hpp"
#include "lib/command_spec.hpp"

namespace qv {

// One front-end call as the transport hands it over.
struct Request {
  std::string cmd;
  // The arguments object; nullopt when the body was raw bytes instead of JSON.
  std::optional<json> args;
  // The calling window's label when the call came from a window's own web view.
  std::optional<std::string> window;
  std::shared_ptr<Responder> responder;
};

// Handlers by command name. Commands of the table without a handler answer that they
// are not available in this build.
class CommandRegistry {
 public:
  // Aborts on a name that is not in the command table: that is a programming error.
  void add(const std::string& name, Handler handler);
  const Handler* find(const std::string& name) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Decodes the keyed arguments in table order; the first failure gives the error text.
std::variant<json, std::string> decode_args(const CommandSpec& spec, const std::optional<json>& body);

class Dispatcher {
 public:
  Dispatcher(AppHandle& app, const CommandRegistry& registry) : app_(app), registry_(registry) {}

  // True when the name is an application command (the request is then answered by it,
  // now or later); false when it is not, and the request is released unanswered.
  bool invoke_handler(Request request);

  // The text the transport answers with when invoke_handler declined a request.
  static std::string not_found_text(const std::string& cmd) { return "Command " + cmd + " not found"; }

 private:
  void run(const CommandSpec& spec, Request& request);

  AppHandle& app_;
  const CommandRegistry& registry_;
};

}  // namespace qv
