/*
 * Takes a request from the page to its handler and sends back the answer. The command table
 * decides whether a name exists and on which thread or queue it runs; the registry supplies the
 * handler. Whatever the mode, the work ends in run(), which checks state, arguments and calling
 * window in that order before it calls the handler.
 */
#include "lib/dispatcher.hpp"

#include <cstdio>
#include <cstdlib>

#include "lib/app_handle.hpp"
#include "pty/manager.hpp"

namespace qv {

// ---- registry -------------------------------------------------------------------------

void CommandRegistry::add(const std::string& name, Handler handler) {
  // The command table must list a name before a handler can be added; a mismatch ends the process
  // at registration.
  if (!find_command(name)) {
    std::fprintf(stderr, "handler registered for unknown command %s\n", name.c_str());
    std::abort();
  }
  // Adding a name again replaces its earlier handler.
  handlers_[name] = std::move(handler);
}

const Handler* CommandRegistry::find(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

// ---- dispatch -------------------------------------------------------------------------

namespace {
OutsideLane outside_lane(Lane lane) {
  switch (lane) {
    case Lane::Usage: return OutsideLane::Usage;
    case Lane::Updates: return OutsideLane::Updates;
    case Lane::Gateway: break;
  }
  return OutsideLane::Gateway;
}
}  // namespace

bool Dispatcher::invoke_handler(Request request) {
  const CommandSpec* spec = find_command(request.cmd);
  // False means that no command has this name and that nothing was answered.
  if (!spec) return false;
  if (spec->mode == Mode::Sync) {
    run(*spec, request);
  } else {
    // The job owns the request, since it may run after this call has returned. It holds the
    // dispatcher by plain pointer, so the dispatcher must outlive queued jobs.
    auto shared = std::make_shared<Request>(std::move(request));
    auto job = [this, spec, shared] { run(*spec, *shared); };
    switch (spec->mode) {
      case Mode::Worker: app_.runtime().serial(std::move(job)); break;
      case Mode::Outside: app_.runtime().outside(outside_lane(spec->lane), std::move(job)); break;
      default: app_.runtime().spawn(std::move(job)); break;
    }
  }
  return true;
}

void Dispatcher::run(const CommandSpec& spec, Request& request) {
  auto& responder = *request.responder;
  CallContext ctx{app_, spec.name, request.window, nullptr};
  if (spec.manager) {
    auto manager = app_.state().get<PtyManager>();
    if (!manager) {
      responder.respond(Answer::error(std::string("state not managed for field `manager` on command `") + spec.name +
                                      "`. You must call `.manage()` before using this command"));
      return;
    }
    ctx.manager = manager.get();
  }
  // Arguments first: a bad one is refused the same way whoever asks.
  auto decoded = decode_args(spec, request.args);
  // Index 1 is the error text, index 0 the decoded arguments.
  if (decoded.index() == 1) {
    responder.respond(Answer::error(std::get<1>(decoded)));
    return;
  }
  if (spec.window && !request.window) {
    responder.respond(Answer::error("current webview is not a WebviewWindow"));
    return;
  }
  const Handler* handler = registry_.find(spec.name);
  // A command can be in the table without a registered handler; it is answered with an error here.
  if (!handler) {
    responder.respond(Answer::error(std::string(spec.name) + " is not available in this build"));
    return;
  }
  Answer answer;
  try {
    answer = (*handler)(Args(std::move(std::get<0>(decoded))), ctx);
  } catch (const std::exception& e) {
    // Failures inside a command become its error text at the edge.
    answer = Answer::error(e.what());
  }
  // An error the page can show: never an empty text.
  if (answer.is_error() && answer.body.empty()) answer.body = std::string(spec.name) + " failed";
  responder.respond(std::move(answer));
}

}  // namespace qv
