/*
 * Runs requests given as JSON lines and writes answers and events as JSON lines to one stream.
 * handle_line() counts a request in pending_, gives it a LineResponder and passes it to the
 * dispatcher; the responder writes the answer, from whatever thread it comes, and then lowers the
 * count. wait_idle() sleeps until that count is zero, so it belongs after the last handle_line()
 * and before shutdown(). out_mu_ keeps lines from different threads whole.
 */
#include "headless_app.hpp"

#include <cstdlib>

#include "commands/system.hpp"
#include "explorer/watch.hpp"
#include "lib/commands.hpp"
#include "pty/manager.hpp"

namespace qv {

class LineResponder final : public Responder {
 public:
  LineResponder(HeadlessApp& app, json id) : app_(app), id_(std::move(id)) {}
  ~LineResponder() override {
    // A request nobody answered still gets a line here, and its count is taken back; otherwise
    // wait_idle() would wait for ever.
    if (!answered_) done(Answer::error("request dropped without an answer"));
  }
  void respond(Answer answer) override {
    // The exchange lets the first answer win, even when two threads respond at once; a second
    // would lower pending_ twice.
    if (answered_.exchange(true)) return;
    done(std::move(answer));
  }

 private:
  void done(Answer answer) {
    ojson line = ojson::object();
    line["id"] = id_;
    switch (answer.kind) {
      case Answer::Kind::Json: line["ok"] = ojson::parse(answer.body); break;
      case Answer::Kind::Bytes: line["ok"] = answer.bytes; break;
      case Answer::Kind::Error: line["err"] = answer.body; break;
    }
    // With the replace handler, invalid UTF-8 becomes a replacement character instead of making
    // dump() throw. The count drops only after this write, so an idle app has no answer left to
    // write.
    app_.write_line(line.dump(-1, ' ', false, ojson::error_handler_t::replace));
    std::lock_guard lock(app_.pending_mu_);
    --app_.pending_;
    app_.pending_cv_.notify_all();
  }
  HeadlessApp& app_;
  json id_;
  std::atomic<bool> answered_{false};
};

HeadlessApp::HeadlessApp(Paths paths, std::ostream& out)
    : AppHandle(std::move(paths)), out_(out), dispatcher_(*this, registry_) {
  register_all_commands(registry_);
  state().manage(std::make_shared<PtyManager>());
}

void HeadlessApp::write_line(const std::string& line) {
  std::lock_guard lock(out_mu_);
  out_ << line << '\n';
  out_.flush();
}

void HeadlessApp::emit(const std::string& event, const std::string& payload_json) {
  // Written in pieces: a payload of output is large, and copying it into one line first
  // would cost more than writing it.
  const std::string head = "{\"event\":" + json(event).dump() + ",\"payload\":";
  // The payload goes out unparsed, so the caller must pass valid JSON without line breaks.
  std::lock_guard lock(out_mu_);
  out_ << head << payload_json << "}\n";
  out_.flush();
}

Result<Unit> HeadlessApp::clipboard_write_text(const std::string& text) {
  std::lock_guard lock(clip_mu_);
  clipboard_ = text;
  return Unit{};
}

Result<std::optional<std::string>> HeadlessApp::clipboard_read_text() {
  std::lock_guard lock(clip_mu_);
  return clipboard_;
}

Result<Unit> HeadlessApp::clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) {
  return std::string("the clipboard holds no images without a display");
}

Result<bool> HeadlessApp::is_window_foreground(const std::string&) {
  return std::string("no window system in the harness");
}

void HeadlessApp::end_process(int code) {
  {
    // Released before shutdown(), so that lines written while things close can still take the
    // lock.
    std::lock_guard lock(out_mu_);
    out_.flush();
  }
  shutdown();
  std::_Exit(code);
}

void HeadlessApp::handle_line(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  json req = json::parse(line, nullptr, false);
  {
    // Counted before the responder exists, because its answer takes the count back, for malformed
    // lines too.
    std::lock_guard lock(pending_mu_);
    ++pending_;
  }
  json id = req.is_object() && req.contains("id") ? req["id"] : json(nullptr);
  auto responder = std::make_shared<LineResponder>(*this, id);
  if (!req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
    responder->respond(Answer::error("harness: a request line is {\"id\":…,\"cmd\":…,\"args\":…}"));
    return;
  }
  Request r;
  r.cmd = req["cmd"].get<std::string>();
  // "bytes": true sends the body as a raw bytes payload instead of a JSON object.
  if (req.value("bytes", false)) r.args = std::nullopt;
  else r.args = req.contains("args") ? req["args"] : json::object();
  if (req.contains("window") && req["window"].is_string()) r.window = req["window"].get<std::string>();
  r.responder = responder;
  std::string cmd = r.cmd;
  // cmd was copied beforehand because r is moved away here.
  if (!dispatcher_.invoke_handler(std::move(r))) responder->respond(Answer::error(Dispatcher::not_found_text(cmd)));
}

void HeadlessApp::wait_idle() {
  std::unique_lock lock(pending_mu_);
  pending_cv_.wait(lock, [&] { return pending_ == 0; });
}

void HeadlessApp::shutdown() {
  stop_system_monitor();
  explorer::stop_all_watches();
  if (auto manager = state().get<PtyManager>()) manager->shutdown();
}

}  // namespace qv
