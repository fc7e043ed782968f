#pragma once
// Drives file and explorer commands through the real dispatcher, as the front end calls
// them, on real temporary folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "lib/app_handle.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"

namespace qv::testing {

namespace fs = std::filesystem;

// The answer of one call: ok with a JSON value, or an error text.
struct Reply {
  bool ok = false;
  ojson value;
  std::string error;
};

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
  return os << (r.ok ? "ok " + r.value.dump() : "err " + r.error);
}

class TestApp final : public AppHandle, public HostServices {
 public:
  explicit TestApp(Paths paths) : AppHandle(std::move(paths)), dispatcher_(*this, registry_) {
    register_all_commands(registry_);
  }
  void emit(const std::string&, const std::string&) override {}
  HostServices& host() override { return *this; }
  Result<Unit> clipboard_write_text(const std::string&) override { return std::string("no clipboard"); }
  Result<std::optional<std::string>> clipboard_read_text() override { return std::string("no clipboard"); }
  Result<Unit> clipboard_write_png(const std::vector<std::uint8_t>&) override { return std::string("no clipboard"); }
  Result<bool> is_window_foreground(const std::string&) override { return std::string("no windows"); }

  Reply call(const std::string& cmd, const json& args) {
    struct Capture : Responder {
      std::optional<Answer> answer;
      void respond(Answer a) override { answer = std::move(a); }
    };
    auto capture = std::make_shared<Capture>();
    Request r;
    r.cmd = cmd;
    r.args = args;
    r.responder = capture;
    EXPECT_TRUE(dispatcher_.invoke_handler(std::move(r))) << cmd;
    Reply reply;
    if (!capture->answer) {
      reply.error = "<no answer>";
      return reply;
    }
    if (capture->answer->is_error()) {
      reply.error = capture->answer->body;
    } else {
      reply.ok = true;
      reply.value = ojson::parse(capture->answer->body);
    }
    return reply;
  }

 private:
  CommandRegistry registry_;
  Dispatcher dispatcher_;
};

// A fresh temporary folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qv-test-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp failed");
    path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

inline void put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Paths for an app whose HOME, temporary and data folders all lie in `base`.
inline Paths paths_in(const fs::path& base) {
  Paths p;
  p.home = base / "home";
  p.app_data = base / "home" / ".local" / "share" / kAppIdentifier;
  p.downloads = base / "home" / "Downloads";
  p.temp = base / "run" / "quorvale";
  fs::create_directories(p.home);
  fs::create_directories(base / "run");
  return p;
}

}  // namespace qv::testing
