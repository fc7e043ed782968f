#pragma once
// An in-process application for command tests: records events, keeps an in-memory clipboard.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "explorer/watch.hpp"
#include "lib/app_handle.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"
#include "pty/manager.hpp"

namespace qv::testing {

struct RecordedEvent {
  std::string name;
  json payload;
};

class TestApp final : public AppHandle, public HostServices {
 public:
  explicit TestApp(Paths paths = Paths::from_environment()) : AppHandle(std::move(paths)), dispatcher_(*this, registry_) {
    register_all_commands(registry_);
    state().manage(std::make_shared<PtyManager>());
  }
  // Session threads and watch emitters emit through this application: they end before it goes.
  ~TestApp() override {
    explorer::stop_all_watches();
    state().get<PtyManager>()->shutdown();
  }

  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mu_);
    events_.push_back({event, json::parse(payload_json)});
    cv_.notify_all();
  }
  HostServices& host() override { return *this; }
  Result<Unit> clipboard_write_text(const std::string& text) override {
    std::lock_guard lock(mu_);
    clipboard_ = text;
    return Unit{};
  }
  Result<std::optional<std::string>> clipboard_read_text() override {
    std::lock_guard lock(mu_);
    return clipboard_;
  }
  Result<Unit> clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override { return std::string("no images"); }
  Result<bool> is_window_foreground(const std::string& label) override { return label == "main"; }
  void set_shown_sessions(const std::string&, std::vector<std::string> session_ids) override {
    std::lock_guard lock(mu_);
    shown_ = std::move(session_ids);
  }
  // The sessions the page last said it shows, as kept.
  std::vector<std::string> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }

  // Calls a command as the front end would and waits for its answer.
  Answer call(const std::string& cmd, json args = json::object(), std::optional<std::string> window = "main") {
    struct Wait final : Responder {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<Answer> answer;
      void respond(Answer a) override {
        std::lock_guard lock(mu);
        answer = std::move(a);
        cv.notify_all();
      }
    };
    auto w = std::make_shared<Wait>();
    Request r{cmd, std::move(args), std::move(window), w};
    if (!dispatcher_.invoke_handler(std::move(r))) return Answer::error(Dispatcher::not_found_text(cmd));
    std::unique_lock lock(w->mu);
    w->cv.wait(lock, [&] { return w->answer.has_value(); });
    return *w->answer;
  }

  // Every event so far, in the order emitted.
  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  std::vector<RecordedEvent> events(const std::string& name) {
    std::lock_guard lock(mu_);
    std::vector<RecordedEvent> out;
    for (auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }

  // Waits until `pred(events of that name)` holds or the time-out passes.
  template <typename Pred>
  bool wait_for(const std::string& name, Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      std::vector<RecordedEvent> matching;
      for (auto& e : events_)
        if (e.name == name) matching.push_back(e);
      return pred(matching);
    });
  }

 private:
  CommandRegistry registry_;
  Dispatcher dispatcher_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  std::optional<std::string> clipboard_;
  std::vector<std::string> shown_;
};

}  // namespace qv::testing
