// Version, foreground test, the system monitor, screen capture and the clipboard image.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <pthread.h>

#include "commands/register.hpp"
#include "commands/system.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_info.hpp"
#include "browser/png_image.hpp"
#include "platform/sysinfo.hpp"

namespace qv {

namespace {

// A monitor's stop request. The monitor sleeps on it between samples, so that it wakes once a
// period (and at once on a stop) rather than polling a flag.
class StopSignal {
 public:
  void raise() {
    {
      std::lock_guard lock(mu_);
      raised_ = true;
    }
    cv_.notify_all();
  }
  // Waits `ms` milliseconds or until raised; answers whether it was raised. Any wait beyond
  // 2^40 ms (35 years) is cut to that, so that the deadline cannot overflow the clock.
  bool wait(std::uint64_t ms) {
    std::unique_lock lock(mu_);
    const auto span = std::chrono::milliseconds(std::min<std::uint64_t>(ms, std::uint64_t{1} << 40));
    return cv_.wait_for(lock, span, [this] { return raised_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};
using StopFlag = std::shared_ptr<StopSignal>;

// The stop signal of the most recently started monitor, or nothing after a stop.
std::mutex g_stop_mu;
StopFlag g_stop;

std::mutex g_factory_mu;
SamplerFactory g_factory = make_proc_sampler;

void raise_current() {
  std::lock_guard lock(g_stop_mu);
  if (g_stop) g_stop->raise();
  g_stop.reset();
}

struct MonitorArgs {
  AppHandle* app;
  StopFlag stop;
  std::uint64_t interval_ms;
  std::unique_ptr<Sampler> sampler;
};

std::mutex g_grab_mu;
ScreenGrabFactory g_grab_factory = make_x11_screen_grab;

// Where an application window's client area lies on screen, asked of the main thread, which
// owns the windows. Nothing when there is no such window (or no event loop to ask).
std::optional<Result<ViewGeometry>> client_area_of(AppHandle& app, const std::string& window) {
  using Area = std::optional<Result<ViewGeometry>>;
  auto task = std::make_shared<std::packaged_task<Area()>>([&app, window] { return app.host().window_client_area(window); });
  auto area = task->get_future();
  if (!app.host().run_on_main([task] { (*task)(); })) return std::nullopt;
  task.reset();
  try {
    return area.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the step was dropped: the event loop has ended
  }
}

Answer capture_screen_region(const Args& args, CallContext& ctx) {
  const std::int64_t x = args.i32("x"), y = args.i32("y");
  // Sizes count as signed 32-bit values: 2^31 and above are negative.
  const std::int64_t w = static_cast<std::int32_t>(args.u32("w"));
  const std::int64_t h = static_cast<std::int32_t>(args.u32("h"));
  // Relative to the window whose page asks: a detached window snips its own content.
  auto area = client_area_of(ctx.app, ctx.window.value_or("main"));
  if (!area) return Answer::error("main window not found");
  if (failed(*area)) return Answer::error(std::get<1>(*area));
  if (w <= 0 || h <= 0) return Answer::error("capture region has non-positive size");
  const ViewGeometry& client = std::get<0>(*area);
  // No region beyond the window's own size, checked before anything is allocated for it.
  if (w > static_cast<std::int64_t>(client.w) || h > static_cast<std::int64_t>(client.h))
    return Answer::error("capture region is larger than the window");
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4), 0);
  std::unique_ptr<ScreenGrab> grab;
  {
    std::lock_guard lock(g_grab_mu);
    grab = g_grab_factory();
  }
  // Screen coordinates in 64 bits: a far-off region reads black instead of wrapping around.
  std::string error = grab->grab(x + client.x, y + client.y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), rgba);
  if (!error.empty()) return Answer::error(error);
  auto png = browser::encode_png_rgba(rgba.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (failed(png)) return Answer::error(std::get<1>(png));
  return Answer::raw(std::move(std::get<0>(png)));
}

Answer copy_image_to_clipboard(const Args& args, CallContext& ctx) {
  auto image = browser::decode_png_rgba(args.bytes("png"));
  if (failed(image)) return Answer::error(std::get<1>(image));
  const auto& rgba = std::get<0>(image);
  auto written = ctx.app.host().clipboard_write_image(rgba.width, rgba.height, rgba.pixels);
  if (failed(written)) return Answer::error(std::get<1>(written));
  return Answer::null();
}

void* sysmon_loop(void* raw) {
  std::unique_ptr<MonitorArgs> a(static_cast<MonitorArgs*>(raw));
  // The first load covers this pause.
  if (a->stop->wait(500)) return nullptr;
  bool first = true;
  std::uint8_t last_cpu = 0, last_ram = 0;
  // Whole tenths of a second, at least one.
  const std::uint64_t period_ms = std::max<std::uint64_t>(1, a->interval_ms / 100) * 100;
  for (;;) {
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
    first = false;
    if (a->stop->wait(period_ms)) return nullptr;
  }
}

Answer start_sysmon(const Args& args, CallContext& ctx) {
  const std::uint64_t interval = args.u64("intervalMs");
  raise_current();
  auto flag = std::make_shared<StopSignal>();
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

void set_screen_grab_factory(ScreenGrabFactory factory) {
  std::lock_guard lock(g_grab_mu);
  g_grab_factory = factory ? std::move(factory) : ScreenGrabFactory(make_x11_screen_grab);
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
  registry.add("capture_screen_region", capture_screen_region);
  registry.add("copy_image_to_clipboard", copy_image_to_clipboard);
  registry.add("stop_sysmon", [](const Args&, CallContext&) {
    raise_current();
    return Answer::null();
  });
}

}  // namespace qv
