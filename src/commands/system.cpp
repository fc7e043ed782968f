// Version, foreground test and the system monitor.
#include <atomic>
#include <cmath>
#include <cstring>
#include <chrono>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "commands/register.hpp"
#include "commands/system.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_info.hpp"
#include "platform/sysinfo.hpp"

namespace qv {

namespace {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The stop flag of the most recently started monitor, or nothing after a stop.
std::mutex g_stop_mu;
StopFlag g_stop;

std::mutex g_factory_mu;
SamplerFactory g_factory = make_proc_sampler;

void raise_current() {
  std::lock_guard lock(g_stop_mu);
  if (g_stop) g_stop->store(true);
  g_stop.reset();
}

struct MonitorArgs {
  AppHandle* app;
  StopFlag stop;
  std::uint64_t interval_ms;
  std::unique_ptr<Sampler> sampler;
};

void* sysmon_loop(void* raw) {
  std::unique_ptr<MonitorArgs> a(static_cast<MonitorArgs*>(raw));
  // The first load covers this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bool first = true;
  std::uint8_t last_cpu = 0, last_ram = 0;
  const std::uint64_t slices = std::max<std::uint64_t>(1, a->interval_ms / 100);
  while (!a->stop->load()) {
    std::uint8_t cpu = percent_u8(static_cast<double>(std::round(a->sampler->cpu_load())));  // rounded in single precision
    std::uint8_t ram = ram_percent(a->sampler->memory());
    if (first || cpu != last_cpu || ram != last_ram) {
      ojson payload = ojson::object();
      payload["cpu"] = cpu;
      payload["ram"] = ram;
      a->app->emit("sysmon-update", payload);
      last_cpu = cpu;
      last_ram = ram;
    }
    for (std::uint64_t i = 0; i < slices && !a->stop->load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first = false;
  }
  return nullptr;
}

Answer start_sysmon(const Args& args, CallContext& ctx) {
  const std::uint64_t interval = args.u64("intervalMs");
  raise_current();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(g_stop_mu);
    g_stop = flag;
  }
  std::unique_ptr<Sampler> sampler;
  {
    std::lock_guard lock(g_factory_mu);
    sampler = g_factory();
  }
  auto* monitor = new MonitorArgs{&ctx.app, flag, interval, std::move(sampler)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2u * 1024 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, sysmon_loop, monitor);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete monitor;
    return Answer::error("failed to start the system monitor: " + std::string(std::strerror(rc)));
  }
  return Answer::null();
}

}  // namespace

void set_sampler_factory(SamplerFactory factory) {
  std::lock_guard lock(g_factory_mu);
  g_factory = factory ? std::move(factory) : SamplerFactory(make_proc_sampler);
}

void stop_system_monitor() { raise_current(); }

void register_system_commands(CommandRegistry& registry) {
  registry.add("get_app_version", [](const Args&, CallContext&) { return Answer::text(kVersion); });
  registry.add("is_app_foreground", [](const Args&, CallContext& ctx) {
    auto r = ctx.app.host().is_window_foreground(*ctx.window);
    if (failed(r)) return Answer::error(std::get<1>(r));
    return Answer::value(json(std::get<0>(r)));
  });
  registry.add("start_sysmon", start_sysmon);
  registry.add("stop_sysmon", [](const Args&, CallContext&) {
    raise_current();
    return Answer::null();
  });
}

}  // namespace qv
