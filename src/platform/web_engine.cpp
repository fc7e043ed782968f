/*
 * Sets three garbage collector options as environment text; 33554432 is 32 × 1024 × 1024 bytes.
 */
#include "platform/web_engine.hpp"

#include "platform/own_env.hpp"

namespace qv::platform {

void set_web_engine_options() {
  set_own_variable("JSC_useGenerationalGC", "0");
  set_own_variable("JSC_gcMaxHeapSize", "33554432");
  set_own_variable("JSC_percentCPUPerMBForEdenTimer", "0.00025");
}

}  // namespace qv::platform
