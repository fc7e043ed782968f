#pragma once
// Processor load and memory use, read from /proc.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qv {

struct CpuTimes {
  std::uint64_t idle = 0;   // idle + iowait
  std::uint64_t total = 0;  // user through steal
};

struct MemoryFigures {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};

// Parses the aggregate "cpu" line of /proc/stat.
std::optional<CpuTimes> parse_proc_stat(std::string_view text);
// Parses MemTotal and MemAvailable (kB) of /proc/meminfo, in bytes.
std::optional<MemoryFigures> parse_meminfo(std::string_view text);

// Whole-percent rounding of the monitor: halves away from zero, limited to 0..255, NaN → 0.
std::uint8_t percent_u8(double value);
// (total − available) / total × 100, rounded; 0 when the total is 0.
std::uint8_t ram_percent(const MemoryFigures& m);

// Samples the machine's load. `cpu_load` answers the load since the previous call.
class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual float cpu_load() = 0;        // percent
  virtual MemoryFigures memory() = 0;  // zeros when unreadable
};

std::unique_ptr<Sampler> make_proc_sampler();

}  // namespace qv
