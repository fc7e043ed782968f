// The Linux pseudo-terminal layer on its own: a real terminal running a real shell that floods
// it with output while input goes in, nobody reads, or the terminal ends.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/pty.hpp"
#include "pty_support.hpp"

namespace qv::pty {
namespace {

using namespace std::chrono_literals;

struct Terminal {
  std::unique_ptr<PtyMaster> master;
  std::unique_ptr<PtyWriter> writer;
  std::unique_ptr<PtyReader> reader;
  std::unique_ptr<PtyChild> child;
};

// `script` run by /bin/sh on a fresh terminal, its output untranslated (no CR before LF).
Terminal start(const std::string& script) {
  auto opened = system_pty()->open(24, 80);
  EXPECT_FALSE(failed(opened));
  PtyPair pair = std::move(std::get<0>(opened));
  Env env;
  env.set("PATH", "/usr/bin:/bin");
  auto child = system_pty()->spawn(*pair.slave, SpawnCommand{"/bin/sh", {"-c", "stty -opost; " + script}, std::nullopt, env});
  EXPECT_FALSE(failed(child));
  Terminal t;
  t.child = std::move(std::get<0>(child));
  t.writer = std::move(std::get<0>(pair.master->take_writer()));
  t.reader = std::move(std::get<0>(pair.master->clone_reader()));
  t.master = std::move(pair.master);
  return t;
}

// Reads until `needle` has arrived (or the output ends); answers all that was read.
std::string read_until(PtyReader& reader, const std::string& needle, std::string out = {}) {
  std::vector<char> buf(65536);
  while (out.find(needle) == std::string::npos) {
    std::ptrdiff_t n = reader.read(buf.data(), buf.size());
    if (n <= 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  return out;
}

// Everything up to the end of the output; the read that ends it must answer 0.
std::string read_to_end(PtyReader& reader) {
  std::string out;
  std::vector<char> buf(65536);
  std::ptrdiff_t n;
  while ((n = reader.read(buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0);
  return out;
}

std::string numbered_lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "\n";
  return s;
}

// Bytes the process has written so far, as the kernel counts them.
long long written_by(int pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

// Waits until the process has stopped making progress on its output (blocked on write);
// answers the bytes it has written.
long long wait_until_blocked(int pid) {
  long long before = -2, now = written_by(pid);
  while (now != before) {
    std::this_thread::sleep_for(100ms);
    before = now;
    now = written_by(pid);
  }
  return now;
}

TEST(PtyLinux, EverythingWrittenArrivesInOrderBeforeTheEnd) {
  // Far more than the terminal buffers, and the program ends right after writing it.
  Terminal t = start("seq 1 300000");
  EXPECT_EQ(read_to_end(*t.reader), numbered_lines(1, 300000));
  EXPECT_FALSE(t.reader->more_waiting());
}

TEST(PtyLinux, InputGoesInInOrderWhileOutputFloods) {
  // A loop in the background floods the terminal while the shell echoes its input lines back.
  Terminal t = start(
      "stty -echo; (while :; do echo ................................................................; done) & "
      "while read l; do echo \"got:$l\"; [ \"$l\" = end ] && break; done; kill $!; echo finished");
  std::string out = read_until(*t.reader, "................\n");
  // Written one, two or three lines at a time.
  std::string expected;
  for (int i = 1; i <= 300;) {
    std::string lines;
    for (int k = 0; k <= i % 3 && i <= 300; ++k, ++i) {
      lines += std::to_string(i) + "\n";
      expected += "got:" + std::to_string(i) + "\n";
    }
    ASSERT_FALSE(failed(t.writer->write(lines)));
  }
  ASSERT_FALSE(failed(t.writer->write("end\n")));
  expected += "got:end\n";
  out = read_until(*t.reader, "finished\n", std::move(out));
  std::string got;
  for (std::size_t at = out.find("got:"); at != std::string::npos; at = out.find("got:", at + 1))
    got += out.substr(at, out.find('\n', at) + 1 - at);
  EXPECT_EQ(got, expected);
}

TEST(PtyLinux, InterruptReachesAFloodingProgramWhileNobodyReadsAndDiscardsItsOutput) {
  Terminal t = start("trap 'echo; echo interrupted; exit 0' INT; while :; do echo flooding; done");
  read_until(*t.reader, "flooding\n");
  // Nothing is read meanwhile: the input still goes in.
  ASSERT_TRUE(t.child->pid());
  const int pid = *t.child->pid();
  if (written_by(pid) < 0) GTEST_SKIP() << "the program's output counts are not readable here";
  wait_until_blocked(pid);
  ASSERT_FALSE(failed(t.writer->write("\x03")));
  // The terminal discards the output on its way: the program's answer comes after a few
  // lines at most, not after a buffer full of flood.
  while (written_by(pid) >= 0) std::this_thread::sleep_for(10ms);  // it has answered and ended
  std::string out = read_until(*t.reader, "interrupted\n");
  const std::size_t at = out.find("\ninterrupted\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(at, 16384u);
  read_to_end(*t.reader);
}

TEST(PtyLinux, ProgramIsHeldBackWhileNobodyReads) {
  test::TempDir dir;
  const std::string data = numbered_lines(1, 1500000);  // about 10 MB
  test::write_file(dir.path() / "data", data);
  Terminal t = start("exec cat '" + (dir.path() / "data").string() + "'");
  ASSERT_TRUE(t.child->pid());
  if (written_by(*t.child->pid()) < 0) GTEST_SKIP() << "the program's output counts are not readable here";
  // Nothing is read until the program is blocked on write: what is buffered for it is
  // bounded, far below the whole output.
  EXPECT_LT(wait_until_blocked(*t.child->pid()), 1024 * 1024);
  EXPECT_EQ(read_to_end(*t.reader), data);
}

TEST(PtyLinux, EndingTheTerminalWhileTheProgramWritesLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool read_meanwhile;  // a reader thread is blocked in read when the master goes
  };
  for (const Case& c : {Case{"reader dropped while nobody reads", false}, Case{"master released under a blocked read", true}}) {
    SCOPED_TRACE(c.name);
    Terminal t = start("yes");
    read_until(*t.reader, "y\ny\n");
    if (c.read_meanwhile) {
      std::thread reading([&] {
        std::vector<char> buf(4096);
        while (t.reader->read(buf.data(), buf.size()) > 0) {
        }
      });
      t.master.reset();  // hang-up: the read answers 0
      reading.join();
    }
    t.reader.reset();
    t.writer.reset();
    t.master.reset();
    EXPECT_FALSE(failed(t.child->kill()));
  }
}

TEST(PtyLinux, TellsWhetherTheForegroundProgramWaitsForInput) {
  // A program that reads its terminal comes to wait for input, by a read or in an event loop as
  // some line editors do; one that computes never does.
  const std::string waiter = QV_INPUT_WAITER_PATH;
  for (const std::string& script : {std::string("echo waiting; exec cat"), "exec " + waiter + " epoll_wait",
                                   "exec " + waiter + " epoll_pwait", "exec " + waiter + " epoll_pwait2"}) {
    SCOPED_TRACE(script);
    Terminal reading = start(script);
    read_until(*reading.reader, "waiting");
    std::optional<bool> waits;
    for (int i = 0; i < 2000 && waits != true; ++i) {
      waits = reading.master->foreground_waits_for_input();
      if (waits != true) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(waits, true);
    (void)reading.child->kill();
  }

  Terminal computing = start("echo busy; while :; do :; done");
  read_until(*computing.reader, "busy");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(computing.master->foreground_waits_for_input(), false);
  (void)computing.child->kill();
}

}  // namespace
}  // namespace qv::pty
