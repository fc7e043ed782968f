/*
 * Turns the text of /proc/stat and /proc/meminfo into load and memory figures. The parsers work on
 * text alone, and ProcSampler hands them a fresh read on each call. The processor counters are
 * running totals, so a load needs two samples: the constructor takes the first, and each readable
 * one replaces it.
 */
#include "platform/sysinfo.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace qv {

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    // The trailing space keeps out the per-core lines such as "cpu0".
    if (line.rfind("cpu ", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::uint64_t v[10] = {};
    int n = 0;
    while (n < 10 && fields >> v[n]) ++n;
    // Idle is the fourth field, so fewer cannot be used; a missing fifth, iowait, counts as 0.
    if (n < 4) return std::nullopt;
    CpuTimes t;
    // user nice system idle iowait irq softirq steal (guest fields are already in user/nice)
    for (int i = 0; i < n && i < 8; ++i) t.total += v[i];
    t.idle = v[3] + (n > 4 ? v[4] : 0);
    return t;
  }
  return std::nullopt;
}

std::optional<MemoryFigures> parse_meminfo(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string key;
  std::uint64_t value = 0;
  std::string unit;
  MemoryFigures m;
  bool total = false, available = false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (!(fields >> key >> value)) continue;
    if (key == "MemTotal:") m.total = value * 1024, total = true;
    else if (key == "MemAvailable:") m.available = value * 1024, available = true;
  }
  if (!total || !available) return std::nullopt;
  return m;
}

// NaN and the limits are handled before the cast, since converting a value out of range is
// undefined.
std::uint8_t percent_u8(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  if (r < 0) return 0;
  if (r > 255) return 255;
  return static_cast<std::uint8_t>(r);
}

std::uint8_t ram_percent(const MemoryFigures& m) {
  if (m.total == 0) return 0;
  // Capping available at total keeps the unsigned subtraction from wrapping.
  double used = static_cast<double>(m.total - std::min(m.available, m.total));
  return percent_u8(used / static_cast<double>(m.total) * 100.0);
}

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProcSampler final : public Sampler {
 public:
  ProcSampler() { last_ = parse_proc_stat(read_file("/proc/stat")); }

  float cpu_load() override {
    auto now = parse_proc_stat(read_file("/proc/stat"));
    float load = 0.0f;
    // Requiring growth rules out a zero divisor and a wrapped difference. If total grew by 400 and
    // idle by 100, the load is 75.
    if (now && last_ && now->total > last_->total) {
      double total = static_cast<double>(now->total - last_->total);
      double idle = static_cast<double>(now->idle >= last_->idle ? now->idle - last_->idle : 0);
      load = static_cast<float>(100.0 - idle / total * 100.0);
    }
    // After a failed read the older sample stays, and the next load covers the longer span.
    if (now) last_ = now;
    return load;
  }

  MemoryFigures memory() override { return parse_meminfo(read_file("/proc/meminfo")).value_or(MemoryFigures{}); }

 private:
  std::optional<CpuTimes> last_;
};

}  // namespace

std::unique_ptr<Sampler> make_proc_sampler() { return std::make_unique<ProcSampler>(); }

}  // namespace qv
