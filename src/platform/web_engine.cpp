#include "platform/web_engine.hpp"

#include <cstdlib>

namespace qv::platform {

void set_web_engine_options() {
  ::setenv("JSC_useGenerationalGC", "0", 0);
  ::setenv("JSC_gcMaxHeapSize", "33554432", 0);
  ::setenv("JSC_percentCPUPerMBForEdenTimer", "0.00025", 0);
}

}  // namespace qv::platform
