// Installing the built-in skill documents into the agents' own folders under the home
// folder, and telling whether an installed copy matches the shipped document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "agents/skills.hpp"
#include "commands/register.hpp"
#include "explorer/fs_util.hpp"
#include "lib/app_handle.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A path as error texts quote it: in double quotes, every backslash doubled.
std::string quoted(const fs::path& p) {
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Read in one piece, but never more than this: a larger file cannot be the document.
constexpr off_t kMaxInstalledSize = 4 * 1024 * 1024;

struct Resolved {
  const BuiltinSkill* skill;
  SkillInstall install;
};

// The checks both commands begin with, in order: id, home folder, target.
Resolved resolve(const Args& a, const AppHandle& app) {
  const std::string& id = a.text("skillId");
  const std::string& target = a.text("target");
  const BuiltinSkill* skill = builtin_skill_text(id);
  if (!skill) fsx::fail("Unknown skill id: " + id);
  const fs::path& home = app.paths().home;
  if (home.empty() || !home.is_absolute()) fsx::fail("Could not resolve home directory");
  auto install = skill_install_path(*skill, target, home);
  if (!install) fsx::fail("Unknown skill target: " + target);
  return {skill, *install};
}

ojson status_record(const char* status, const fs::path& path) {
  ojson o = ojson::object();
  o["status"] = status;
  o["path"] = path.string();
  return o;
}

// Replaces the file whole: written beside it, flushed, then renamed over it, so the agent
// never reads half a document and a link planted at the path is replaced, not followed.
int replace_file(const fs::path& path, std::string_view content) {
  std::string name = ".";
  name += path.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += ".tmp";
  const fs::path tmp = path.parent_path() / name;
  fsx::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return errno;
  int err = fsx::write_all(fd.get(), content);
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  fd.reset();
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) ::unlink(tmp.c_str());
  return err;
}

Answer install_skill(const Args& a, CallContext& ctx) {
  const Resolved r = resolve(a, ctx.app);
  const fs::path dir = r.install.path.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) fsx::fail("mkdir " + quoted(dir) + ": " + fsx::os_error_text(ec.value()));
  if (int err = replace_file(r.install.path, r.install.content))
    fsx::fail("write " + quoted(r.install.path) + ": " + fsx::os_error_text(err));
  return Answer::value(status_record("current", r.install.path));
}

Answer skill_status(const Args& a, CallContext& ctx) {
  const Resolved r = resolve(a, ctx.app);
  const fs::path& path = r.install.path;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Answer::value(status_record("missing", path));
  const auto outdated = [&] { return Answer::value(status_record("outdated", path)); };
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxInstalledSize) return outdated();
  // Non-blocking open: a FIFO planted at the path must not hold the window's loop.
  fsx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return outdated();
  std::string text;
  try {
    text = fsx::read_all(fd.get());
  } catch (const std::exception&) {
    return outdated();
  }
  if (text.size() != r.install.content.size() || text != r.install.content) return outdated();
  return Answer::value(status_record("current", path));
}

}  // namespace

void register_skill_commands(CommandRegistry& registry) {
  registry.add("install_skill", install_skill);
  registry.add("skill_status", skill_status);
}

}  // namespace qv
