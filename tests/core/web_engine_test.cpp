/*
 * Checks, through the process environment, that set_web_engine_options fills in three unset JSC_
 * variables and leaves values that are already there. The environment outlives a test, so the
 * variables are cleared before the first call and again at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/web_engine.hpp"

namespace qv {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  return v ? v : "(unset)";
}

TEST(WebEngineOptions, SetsTheCollectorOptionsAndKeepsTheUsersOwn) {
  ::unsetenv("JSC_useGenerationalGC");
  ::unsetenv("JSC_gcMaxHeapSize");
  ::unsetenv("JSC_percentCPUPerMBForEdenTimer");
  platform::set_web_engine_options();
  EXPECT_EQ(env("JSC_useGenerationalGC"), "0");
  EXPECT_EQ(env("JSC_gcMaxHeapSize"), "33554432");
  // Compared as text: an equal number spelled 2.5e-4 would fail.
  EXPECT_EQ(env("JSC_percentCPUPerMBForEdenTimer"), "0.00025");

  // Someone tuning the engine themselves keeps their values.
  ::setenv("JSC_useGenerationalGC", "1", 1);
  ::setenv("JSC_gcMaxHeapSize", "1048576", 1);
  ::setenv("JSC_percentCPUPerMBForEdenTimer", "0.01", 1);
  // Each value set above differs from what the first call wrote, so an overwrite would show.
  platform::set_web_engine_options();
  EXPECT_EQ(env("JSC_useGenerationalGC"), "1");
  EXPECT_EQ(env("JSC_gcMaxHeapSize"), "1048576");
  EXPECT_EQ(env("JSC_percentCPUPerMBForEdenTimer"), "0.01");
  ::unsetenv("JSC_useGenerationalGC");
  ::unsetenv("JSC_gcMaxHeapSize");
  ::unsetenv("JSC_percentCPUPerMBForEdenTimer");
}

}  // namespace
}  // namespace qv
