#pragma once
// The application handle: what commands and background threads reach the rest of the
// system through. The GUI host and the headless harness each provide one.
#include <memory>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "lib/host_services.hpp"
#include "lib/runtime.hpp"
#include "lib/state_registry.hpp"
#include "platform/paths.hpp"

namespace qv {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with a JSON payload to every application view, from any thread.
  // Events from one thread arrive in the order they were emitted.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  void emit(const std::string& event, const ojson& payload) { emit(event, payload.dump(-1, ' ', false, ojson::error_handler_t::replace)); }

  // A "pty-output" event of session `session_id`. The GUI host lets it wait a little while no
  // page shows the session, to go with others.
  virtual void emit_output(const std::string& session_id, const std::string& payload_json) {
    (void)session_id;
    emit("pty-output", payload_json);
  }
  // The sessions the page of `window` shows a view of now; the headless host has no pages.
  virtual void set_shown_sessions(const std::string& window, std::vector<std::string> session_ids) {
    (void)window;
    (void)session_ids;
  }

  // True when emit() returns only once the receiver has taken the event in (the harness,
  // whose events go down a pipe): session output then counts as acknowledged once emitted.
  virtual bool takes_events_in_on_emit() const { return false; }

  // Window-system services; the headless host answers errors for them.
  virtual HostServices& host() = 0;

  StateRegistry& state() { return state_; }
  Runtime& runtime() { return Runtime::instance(); }
  const Paths& paths() const { return paths_; }

 protected:
  explicit AppHandle(Paths paths) : paths_(std::move(paths)) {}

 private:
  StateRegistry state_;
  Paths paths_;
};

}  // namespace qv
