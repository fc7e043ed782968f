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

#include "test_app.hpp"

namespace qv::testing {

namespace fs = std::filesystem;

// The answer of one call: ok with a JSON value, or an error text.
struct Reply {
  bool ok = false;
  ojson value;
  std::string error;
  std::string text;  // the answer as sent
};

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
  return os << (r.ok ? "ok " + r.value.dump() : "err " + r.error);
}

// Calls commands through the shared test application and reads their answers as JSON.
class Client {
 public:
  explicit Client(Paths paths) : app_(std::move(paths)) {}
  Reply call(const std::string& cmd, const json& args) {
    Answer a = app_.call(cmd, args);
    Reply reply;
    if (a.is_error()) {
      reply.error = a.body;
    } else {
      reply.ok = true;
      reply.value = ojson::parse(a.body);
      reply.text = a.body;
    }
    return reply;
  }

 private:
  TestApp app_;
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
  p.temp = base / "run" / "quorvale";
  fs::create_directories(p.home);
  fs::create_directories(base / "run");
  return p;
}

}  // namespace qv::testing
