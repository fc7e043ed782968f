/*
 * Swaps a program file for new bytes and starts the result in a session of its own. stage writes
 * the bytes under a temporary name, keep_old links the old file to a second name, a rename puts
 * the new file in place and spawn runs it. The order matters: until the rename the target is
 * untouched, and after it the second link is the way back. A system call whose failure stops the
 * work ends in a Failure carrying the system's error text.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>

#include "explorer/fs_util.hpp"
#include "update/updater.hpp"

extern char** environ;

namespace qv::update {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, int err) { throw Failure(what + ": " + fsx::os_error_text(err)); }

std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int i = 0; i < 10; ++i) s += kDigits[rng() % 36];
  return s;
}

// Opens a new file under a fresh name `<stem>.<tag>-<random>` in `dir`; never reuses a name.
fsx::UniqueFd create_exclusive(const fs::path& dir, const std::string& stem, const char* tag, fs::path& path_out) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path p = dir / ("." + stem + "." + tag + "-" + random_suffix());
    // O_EXCL makes the call fail when the name exists, even as a symbolic link, so the file opened
    // here is new. EEXIST leads to another name, up to 16 times; a different error ends the
    // attempt at once.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd >= 0) {
      path_out = p;
      return fsx::UniqueFd(fd);
    }
    if (errno != EEXIST) fail("Cannot write the update beside " + (dir / stem).string(), errno);
  }
  fail("Cannot write the update beside " + (dir / stem).string(), EEXIST);
}

void sync_dir(const fs::path& dir) {
  // The rename is recorded in the directory, so flushing the file alone does not make it durable.
  // A folder that cannot be opened or flushed is passed over, since the rename has already taken
  // effect.
  fsx::UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.valid()) ::fsync(d.get());
}

// The new file, complete and flushed, under its temporary name.
fs::path stage(const fs::path& target, std::string_view bytes) {
  fs::path temp;
  // The temporary file lies in the target's own folder because rename works only within one file
  // system.
  fsx::UniqueFd fd = create_exclusive(target.parent_path(), target.filename().string(), "update", temp);
  int err = fsx::write_all(fd.get(), bytes);
  // The mode given to open is cut by the umask, so fchmod sets 0755 explicitly. Each step runs
  // only while err is 0, which keeps the first error.
  if (err == 0 && ::fchmod(fd.get(), 0755) != 0) err = errno;
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  // release gives up the descriptor first, so that UniqueFd does not close it again. The file must
  // be closed before it is run: Linux refuses to execute a file that is open for writing.
  if (err == 0 && ::close(fd.release()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    fail("Cannot write the update " + temp.string(), err);
  }
  return temp;
}

// A second name for the old file, so that it can be put back.
fs::path keep_old(const fs::path& target) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = ".";
    name += target.filename().string();
    name += ".previous-";
    name += random_suffix();
    fs::path p = target.parent_path() / name;
    // A hard link leaves the target's name in place, so there is no moment without a program under
    // it.
    if (::link(target.c_str(), p.c_str()) == 0) return p;
    if (errno != EEXIST) fail("Cannot keep the running program " + target.string(), errno);
  }
  fail("Cannot keep the running program " + target.string(), EEXIST);
}

int spawn(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = args;
  if (argv_text.empty()) argv_text.push_back(program.string());
  else argv_text[0] = program.string();
  std::vector<char*> argv;
  // The pointers refer into argv_text, which must stay unchanged until posix_spawn returns.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The signal mask and ignored signals survive exec, so both are reset for the new program.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  // The new program starts clean: no descriptor of this process (terminals, sockets) but the
  // standard three.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error instead of setting errno; it is stored after the destroy calls
    // so that the caller reads the right value.
    errno = rc;
    return -1;
  }
  return pid;
}

}  // namespace

fs::path running_executable() {
#ifdef QUORVALE_TEST_BUILD
  if (const char* t = std::getenv("QUORVALE_TEST_UPDATE_TARGET")) return t;
#endif
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw Failure("Cannot find the running program: " + ec.message());
  return p;
}

std::vector<std::string> own_arguments() {
  std::vector<std::string> args;
  std::optional<std::string> text;
  try {
    text = fsx::read_regular_file(AT_FDCWD, "/proc/self/cmdline", 1 << 20);
  } catch (const fsx::FsError&) {
  }
  if (!text) return args;  // the new program then starts without arguments
  std::size_t start = 0;
  // Each argument ends with a NUL byte, so two NULs in a row stand for an empty argument, which is
  // kept.
  for (std::size_t i = 0; i < text->size(); ++i) {
    if ((*text)[i] == '\0') {
      args.push_back(text->substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

int replace_and_start(const fs::path& target, std::string_view executable, const std::vector<std::string>& args,
                      const std::function<void()>& before_start) {
  const fs::path temp = stage(target, executable);
  fs::path old;
  try {
    old = keep_old(target);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    ::unlink(old.c_str());
    fail("Cannot replace " + target.string(), err);
  }
  sync_dir(target.parent_path());

  if (before_start) before_start();
  int pid = spawn(target, args);
  if (pid < 0) {
    int err = errno;
    // The new program cannot run: the old one goes back in its place.
    ::rename(old.c_str(), target.c_str());
    sync_dir(target.parent_path());
    fail("Cannot start the updated program " + target.string(), err);
  }
  ::unlink(old.c_str());
  return pid;
}

}  // namespace qv::update
