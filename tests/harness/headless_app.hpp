#pragma once
// The application without a window system: the real dispatcher and services, with events
// and answers written as JSON lines.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"

namespace qv {

class HeadlessApp final : public AppHandle, public HostServices {
 public:
  HeadlessApp(Paths paths, std::ostream& out);

  void emit(const std::string& event, const std::string& payload_json) override;
  // An event has been written to the output pipe when emit() returns; a reader that stops
  // reading the pipe holds the sessions back.
  bool takes_events_in_on_emit() const override { return true; }
  HostServices& host() override { return *this; }

  Result<Unit> clipboard_write_text(const std::string& text) override;
  Result<std::optional<std::string>> clipboard_read_text() override;
  Result<Unit> clipboard_write_image(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) override;
  Result<bool> is_window_foreground(const std::string& label) override;
  [[noreturn]] void end_process(int code) override;

  // Handles one request line; answers (now or later) go to the output stream.
  void handle_line(const std::string& line);
  // Waits until every request has been answered.
  void wait_idle();
  void shutdown();

  void write_line(const std::string& line);

 private:
  std::ostream& out_;
  std::mutex out_mu_;
  CommandRegistry registry_;
  Dispatcher dispatcher_;
  std::mutex clip_mu_;
  std::optional<std::string> clipboard_;
  std::mutex pending_mu_;
  std::condition_variable pending_cv_;
  int pending_ = 0;
  friend class LineResponder;
};

}  // namespace qv
