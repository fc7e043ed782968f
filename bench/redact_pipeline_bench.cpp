// The session output pipeline as a window receives it: a program in a terminal session of
// the headless application (quorvale-harness: reader, masking, batching, "pty-output" events
// written down its output pipe, which holds the session back when this process reads slowly,
// as an unacknowledged page does) writes agent-like output (coloured log lines, UTF-8 prose
// and wide characters, code, and 200 different API keys that occur again and again), with no
// secrets in the vault and with those 200 in it. The anchor is a plain read of the same
// program through a pseudo-terminal, in a small process of its own. The three take turns,
// the order turning each round, and each keeps its fastest of two turns (the machine is
// shared: a turn cut into by another process says nothing about the code); each round yields
// a ratio per side (the plain read's time over the pipeline's: its rate as a share of the
// plain read's), and the figures are the medians over the rounds with their spread. Every run checks that what arrived is exactly what the
// program wrote, with every byte of every key masked where the vault holds them (but for the
// first bytes of a key the program paused after, which the masking lets out: counted and printed).
//   bench_redact_pipeline [rounds]   (11 by default: on a shared machine single rounds spread widely)
//   (run in a session bus with an unlocked keyring: the vault keeps its key there)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "harness/client.hpp"

#include "bench_stats.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBytes = 100'000'000;
constexpr std::size_t kSecrets = 200;
constexpr int kTurns = 2;  // per side and round

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using bench_stats::median;
using bench_stats::load_average;

// A file mapped for reading: what a run must receive.
class Mapped {
 public:
  explicit Mapped(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
    size_ = std::size_t(st.st_size);
    data_ = static_cast<const char*>(::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0));
    ::close(fd);
    if (data_ == MAP_FAILED) std::abort();
  }
  ~Mapped() { ::munmap(const_cast<char*>(data_), size_); }
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Compares what arrives, piece by piece, with what should, byte for byte: a key in the vault
// arrives all asterisks, also where a read ended within it. The one exception is the masking's
// own rule for a program that pauses right after a key's first 1 to 3 bytes: those go out in
// clear (no key is found in fewer than 4 bytes). Whether the writer has its next bytes ready
// when a read ends is up to the scheduler, so on a busy machine that happens now and then: such
// starts are counted, and any other byte that differs fails the run.
struct Receiver {
  std::string_view want;
  std::string_view raw = {};  // what the program wrote, where `want` has keys masked
  std::size_t at = 0;
  std::size_t clear_starts = 0;  // keys whose first bytes arrived in clear
  std::size_t clear_until = 0;   // just past the last byte of a key that arrived in clear
  bool intact = true;
  std::string first_difference;  // where the first difference lies, for the report

  void take(std::string_view got) {
    if (!intact) return;
    if (got.size() > want.size() - at) {
      differs(got, 0);
    } else if (std::memcmp(got.data(), want.data() + at, got.size()) != 0) {
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] == want[at + i] || clear_start(at + i, got[i])) continue;
        differs(got, i);
        break;
      }
    }
    at += got.size();
  }
  bool whole() const { return intact && at == want.size(); }

 private:
  // Whether `c` at `p` is one of the first three bytes of a key as written, every byte of the
  // key before it having arrived in clear too.
  bool clear_start(std::size_t p, char c) {
    if (raw.empty() || want[p] != '*' || raw[p] != c) return false;
    std::size_t index = 0;  // of this byte in its key: every key follows "API_KEY="
    while (index < p && want[p - index - 1] == '*') ++index;
    if (index >= 3 || index == p || want[p - index - 1] != '=' || (index > 0 && clear_until != p)) return false;
    if (index == 0) ++clear_starts;
    clear_until = p + 1;
    return true;
  }
  void differs(std::string_view got, std::size_t i) {
    intact = false;
    const std::size_t from = i > 40 ? i - 40 : 0;
    first_difference = "at byte " + std::to_string(at + i) + ": got \"" + std::string(got.substr(from, 80)) +
                       "\", want \"" + std::string(want.substr(std::min(want.size(), at + from), 80)) + "\"";
  }
};

// ---- the output ----------------------------------------------------------------------------

std::string random_text(std::mt19937& rng, std::size_t n, const char* alphabet) {
  std::string s;
  const std::size_t m = std::strlen(alphabet);
  for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % m];
  return s;
}

// API keys as vaults hold them: many share a vendor prefix.
std::vector<std::string> make_secrets() {
  static const char* prefixes[] = {"sk-proj-", "ghp_", "AKIA", "xoxb-", "", "", "", ""};
  std::mt19937 rng(42);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kSecrets; ++i)
    out.push_back(prefixes[i % 8] + random_text(rng, 24 + rng() % 24, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
  return out;
}

// What a coding agent prints at work, lines ending in CR LF as a terminal passes them: log
// lines in colour, a listing, prose with accents, dashes and wide characters, code, progress
// with emoji, and every 8 KiB or so one of the keys. Writes the stream as written and as it
// arrives with the keys masked.
void write_output(const fs::path& raw_path, const fs::path& masked_path, const std::vector<std::string>& secrets) {
  std::mt19937 rng(7);
  std::ofstream raw(raw_path, std::ios::binary), masked(masked_path, std::ios::binary);
  const char* words = "abcdefghijklmnopqrstuvwxyz     ";
  static const char* prose[] = {"Ich überprüfe die Änderungen — ", "le résumé est prêt, ", "変更を確認しています。",
                                "修改已完成，", "naïve café déjà vu ", "Проверяю тесты… "};
  std::size_t size = 0, next_secret = 0, since_secret = 0;
  std::string line;
  while (size < kBytes) {
    line.clear();
    switch (rng() % 5) {
      case 0:
        line = "\x1b[2m2025-03-14T09:26:53Z\x1b[0m \x1b[32mINFO\x1b[0m request id=" + random_text(rng, 12, "0123456789abcdef") +
               " path=/api/v1/items/" + std::to_string(rng() % 10000) + " took " + std::to_string(rng() % 900) + "ms\r\n";
        break;
      case 1:
        line = "\x1b[01;34m" + random_text(rng, 8, words) + "\x1b[0m  " + random_text(rng, 10, words) + ".ts  " +
               random_text(rng, 6, words) + ".json\r\n";
        break;
      case 2: line = std::string(prose[rng() % 6]) + random_text(rng, 50, words) + "\r\n"; break;
      case 3: line = "  const value = compute(" + random_text(rng, 20, words) + ", { retries: 3 });\r\n"; break;
      default: line = "\x1b[33m⠋\x1b[0m Running tests… " + std::to_string(rng() % 100) + "% ✅ 🚀\r\n";
    }
    raw << line;
    masked << line;
    size += line.size();
    since_secret += line.size();
    if (since_secret >= 8192) {
      since_secret = 0;
      const std::string& s = secrets[next_secret++ % secrets.size()];
      raw << "export API_KEY=" << s << "\r\n";
      masked << "export API_KEY=" << std::string(s.size(), '*') << "\r\n";
      size += 17 + s.size();
    }
  }
}

// The program every run starts: the output, written raw (no newline translation).
std::string writer_script(const fs::path& dir, const fs::path& output) {
  const fs::path p = dir / "writer.sh";
  std::ofstream(p) << "#!/bin/sh\nstty -opost\nexec cat '" << output.string() << "'\n";
  fs::permissions(p, fs::perms::owner_all);
  return p.string();
}

// ---- the anchor: a plain read in a process of its own ---------------------------------------

// Runs in the anchor's process: reads the program through a pseudo-terminal, 32 KiB at a
// time, comparing with the expected output as it arrives. Prints seconds, processor seconds
// and whether all arrived intact.
int plain_read_main(const char* script, const char* expected) {
  Mapped want(expected);
  Receiver rx{want.view()};
  std::vector<char> buf(32768);
  const auto t0 = Clock::now();
  int master = -1;
  winsize ws{24, 80, 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::execl(script, script, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (;;) {
    ssize_t n = ::read(master, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rx.take(std::string_view(buf.data(), std::size_t(n)));
  }
  const double wall = seconds_since(t0);
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  std::printf("%.6f %.6f %d\n", wall, cpu, rx.whole() ? 1 : 0);
  return 0;
}

struct Run {
  double wall = 0, cpu = 0;
  bool intact = false;
};

Run plain_read(const std::string& self, const std::string& script, const std::string& expected) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(self.c_str(), self.c_str(), "--plain-read", script.c_str(), expected.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  Run r;
  int intact = 0;
  if (std::sscanf(text.c_str(), "%lf %lf %d", &r.wall, &r.cpu, &intact) != 3) return {};
  r.intact = intact == 1;
  return r;
}

// ---- the pipeline: the headless application -------------------------------------------------

int hex_digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The first quote or backslash in [p, end), or end; 16 bytes at a time, so that this process,
// which stands for the window, spends little of the run on its own side.
const char* next_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))))
      return p + __builtin_ctz(unsigned(hit));
  }
#endif
  while (p < end && *p != '"' && *p != '\\') ++p;
  return p;
}

// Decodes the JSON string that starts after the opening quote at `p`; answers where it ended
// (after the closing quote). Only the escapes the application writes are expected.
const char* unescape(const char* p, const char* end, std::string& out) {
  out.clear();
  while (p < end) {
    const char* run = p;
    p = next_special(p, end);
    out.append(run, std::size_t(p - run));
    if (p == end) break;
    if (*p == '"') return p + 1;
    if (p + 1 >= end) break;
    switch (p[1]) {
      case 'n': out += '\n'; p += 2; break;
      case 'r': out += '\r'; p += 2; break;
      case 't': out += '\t'; p += 2; break;
      case 'b': out += '\b'; p += 2; break;
      case 'f': out += '\f'; p += 2; break;
      case 'u': {
        if (p + 6 > end) return end;
        out += char(hex_digit(p[4]) << 4 | hex_digit(p[5]));  // \u00xx: a control character
        p += 6;
        break;
      }
      default: out += p[1]; p += 2;  // \" and \\ (and \/)
    }
  }
  return end;
}

class Host {
 public:
  explicit Host(const std::vector<std::string>& secrets) {
    std::string tmpl = (fs::temp_directory_path() / "qv-bench-pipeline-home-XXXXXX").string();
    home_ = ::mkdtemp(tmpl.data());
    auto vars = qv::testing::current_environment();
    vars["HOME"] = home_.string();
    vars["XDG_DATA_HOME"] = (home_ / ".local/share").string();
    vars["XDG_CONFIG_HOME"] = (home_ / ".config").string();
    vars["XDG_CACHE_HOME"] = (home_ / ".cache").string();
    const auto p = qv::testing::spawn_harness(vars);
    pid_ = p.pid;
    in_ = p.in;
    out_ = p.out;
    for (const auto& s : secrets) {
      const std::string id = send("vault_add", {{"name", "key " + std::to_string(next_id_)},
                                                {"env", "KEY_" + std::to_string(next_id_)},
                                                {"value", s},
                                                {"inject", false}});
      std::string line;
      if (!answer(id, line) || line.find("\"ok\"") == std::string::npos) {
        std::fprintf(stderr, "vault_add: %s (run in a session bus with an unlocked keyring)\n", line.c_str());
        std::exit(1);
      }
    }
  }
  ~Host() {
    ::close(in_);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  pid_t pid() const { return pid_; }

  // One session running `script`; every byte of its output goes to `rx`.
  Run run(const std::string& script, Receiver& rx) {
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    const std::string id = send("create_pty", {{"shell", script}, {"rows", 24}, {"cols", 80}});
    std::string session, data;
    bool closed = false;
    while (!closed) {
      const std::string_view line = next_line();
      if (line.empty()) break;
      static constexpr std::string_view kOutput = "{\"event\":\"pty-output\",\"payload\":{\"sessionId\":";
      if (line.substr(0, kOutput.size()) == kOutput) {
        const std::size_t at = line.find(",\"data\":\"", kOutput.size());
        if (at == std::string_view::npos) break;
        unescape(line.data() + at + 9, line.data() + line.size(), data);
        rx.take(data);
      } else if (line.find("\"event\":\"pty-session-closed\"") != std::string_view::npos) {
        closed = true;
      } else if (line.find("\"id\":" + id + ",") != std::string_view::npos) {
        const std::size_t s = line.find("\"ok\":\"");
        if (s == std::string_view::npos) {
          std::fprintf(stderr, "create_pty: %.*s\n", int(line.size()), line.data());
          break;
        }
        session = std::string(line.substr(s + 6, line.find('"', s + 6) - s - 6));
      }
    }
    Run r{seconds_since(t0), cpu_seconds() - cpu0, closed && rx.whole()};
    if (!session.empty()) {
      std::string ignored;
      answer(send("close_pty", {{"sessionId", session}}), ignored);
    }
    return r;
  }

 private:
  std::string send(const std::string& cmd, const qv::testing::Harness::json& args) {
    const std::string id = std::to_string(++next_id_);
    std::string line = qv::testing::Harness::json{{"id", next_id_}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    for (std::size_t done = 0; done < line.size();) {
      ssize_t n = ::write(in_, line.data() + done, line.size() - done);
      if (n <= 0) std::abort();
      done += std::size_t(n);
    }
    return id;
  }
  bool answer(const std::string& id, std::string& line) {
    for (;;) {
      const std::string_view l = next_line();
      if (l.empty()) return false;
      if (l.substr(0, 6 + id.size() + 1) == "{\"id\":" + id + ",") {
        line = std::string(l);
        return true;
      }
    }
  }
  // The next output line (without its line feed); empty at the end of output. Lines are taken
  // where they lie in the buffer, which is neither shifted per line nor cleared per read: this
  // process stands for the window, and its own copying would be counted against the pipeline.
  std::string_view next_line() {
    for (std::size_t scanned = start_;;) {
      const void* nl = std::memchr(buf_.data() + scanned, '\n', end_ - scanned);
      if (nl != nullptr) {
        const std::size_t at = std::size_t(static_cast<const char*>(nl) - buf_.data());
        const std::string_view line(buf_.data() + start_, at - start_);
        start_ = at + 1;
        return line;
      }
      // Only the start of a line is moved to the front; the buffer grows for a longer line.
      if (start_ > 0) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      scanned = end_;
      if (buf_.size() - end_ < 65536) buf_.resize(std::max<std::size_t>(262144, 2 * buf_.size()));
      ssize_t n = ::read(out_, buf_.data() + end_, buf_.size() - end_);
      if (n <= 0) return {};
      end_ += std::size_t(n);
    }
  }
  double cpu_seconds() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    std::istringstream rest(s.substr(s.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 0; i < 13 && rest >> field; ++i)
      if (i >= 11) ticks += std::stod(field);  // utime, stime
    return ticks / double(::sysconf(_SC_CLK_TCK));
  }

  fs::path home_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int next_id_ = 0;
  std::vector<char> buf_;
  std::size_t start_ = 0, end_ = 0;  // the bytes read and not yet taken
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--plain-read") == 0) return plain_read_main(argv[2], argv[3]);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::string tmpl = (fs::temp_directory_path() / "qv-bench-pipeline-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  const auto secrets = make_secrets();
  write_output(dir / "output.txt", dir / "masked.txt", secrets);
  const std::string script = writer_script(dir, dir / "output.txt");
  const std::string raw_path = (dir / "output.txt").string(), masked_path = (dir / "masked.txt").string();
  const Mapped raw(raw_path), masked(masked_path);
  const double mb = double(raw.view().size()) / 1e6;

  Host bare({}), vault(secrets);
  std::vector<Run> plain, none, keys;
  std::vector<double> none_share, keys_share, loads;
  bool ok = true;
  std::size_t clear_starts = 0;
  for (int round = 0; round < rounds; ++round) {
    loads.push_back(load_average());
    Run p, n, k;
    // The sides take turns, in an order that turns each round so that no side always runs
    // first or last, and each keeps its fastest turn: a turn cut into by another process
    // says nothing about the code. Every turn must deliver intact.
    const auto keep = [](Run& best, const Run& turn, int t) {
      const bool intact = (t == 0 || best.intact) && turn.intact;
      if (t == 0 || turn.wall < best.wall) best = turn;
      best.intact = intact;
    };
    for (int step = 0; step < 3 * kTurns; ++step) {
      const int turn = step / 3;
      switch ((round + step) % 3) {
        case 0: keep(p, plain_read(self, script, raw_path), turn); break;
        case 1: {
          Receiver rx{raw.view()};
          keep(n, bare.run(script, rx), turn);
          if (!rx.intact) std::printf("  no secrets, %s\n", rx.first_difference.c_str());
          break;
        }
        case 2: {
          Receiver rx{masked.view(), raw.view()};
          keep(k, vault.run(script, rx), turn);
          clear_starts += rx.clear_starts;
          if (!rx.intact) std::printf("  200 secrets, %s\n", rx.first_difference.c_str());
          break;
        }
      }
    }
    for (auto [run, what] : {std::pair{&p, "plain read"}, {&n, "pipeline, no secrets"}, {&k, "pipeline, 200 secrets"}}) {
      if (!run->intact) {
        std::printf("  round %d, %s: what arrived is not what the program wrote (masked as the vault says)\n", round + 1, what);
        ok = false;
      }
    }
    plain.push_back(p);
    none.push_back(n);
    keys.push_back(k);
    none_share.push_back(p.wall / n.wall);
    keys_share.push_back(p.wall / k.wall);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);

  auto walls = [](const std::vector<Run>& v) {
    std::vector<double> w;
    for (const auto& r : v) w.push_back(r.wall);
    return w;
  };
  auto cpus = [](const std::vector<Run>& v) {
    std::vector<double> c;
    for (const auto& r : v) c.push_back(r.cpu);
    return c;
  };
  auto range = [](const std::vector<double>& v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.2f-%.2f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return std::string(s);
  };
  std::printf("output pipeline, %.0f MB of agent-like output per run (UTF-8, escape sequences, 200 keys occurring),\n"
              "%d rounds, each side's fastest of %d turns; medians of per-round ratios (processor time: the reading\n"
              "process, all threads):\n",
              mb, rounds, kTurns);
  std::printf("  plain pty read, own process (anchor)  %7.1f MB/s                          %6.2f ms CPU/MB\n",
              mb / median(walls(plain)), median(cpus(plain)) * 1e3 / mb);
  std::printf("  harness events, no secrets            %7.1f MB/s  %.2f of plain (%s)  %6.2f ms CPU/MB\n",
              mb / median(walls(none)), median(none_share), range(none_share).c_str(), median(cpus(none)) * 1e3 / mb);
  std::printf("  harness events, 200 secrets           %7.1f MB/s  %.2f of plain (%s)  %6.2f ms CPU/MB\n",
              mb / median(walls(keys)), median(keys_share), range(keys_share).c_str(), median(cpus(keys)) * 1e3 / mb);
  std::size_t keys_written = 0;
  for (std::size_t at = 0; (at = raw.view().find("API_KEY=", at)) != std::string_view::npos; ++at) ++keys_written;
  std::printf("  load average %s; %s\n", range(loads).c_str(),
              ok ? "every run delivered every byte, in order, no byte of a key in clear beyond its first bytes before a pause"
                 : "DELIVERY FAILED");
  std::printf("  keys whose first 1 to 3 bytes went out in clear, the program having paused after them: %zu of %zu\n",
              clear_starts, std::size_t(rounds) * kTurns * keys_written);
  return ok ? 0 : 1;
}
