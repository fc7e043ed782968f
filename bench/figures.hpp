// The console table of a benchmark run, keeping each run's rate by its full name so that the
// benchmark can print its summary lines afterwards.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace qv::bench {

class Figures : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && !r.error_occurred) rate_[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  bool has(const std::string& name) const { return rate_.count(name) != 0; }
  /** The rate of a run in MB/s; 0 when it did not run. */
  double mb(const std::string& name) const {
    auto it = rate_.find(name);
    return it == rate_.end() ? 0 : it->second / 1e6;
  }
  /** The rate of `a` as a share of the rate of `b`; 0 when either is missing. */
  double ratio(const std::string& a, const std::string& b) const {
    return mb(b) == 0 ? 0 : mb(a) / mb(b);
  }

 private:
  std::map<std::string, double> rate_;
};

}  // namespace qv::bench
