// The update check and install over the signed release feed (src/update).
#include <chrono>
#include <mutex>
#include <optional>

#include "commands/register.hpp"
#include "lib/app_handle.hpp"
#include "pty/manager.hpp"
#include "update/install.hpp"
#include "update/updater.hpp"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCheckFreshness = std::chrono::seconds(1200);

ojson update_info(const update::Release& r) {
  ojson info = ojson::object();
  info["version"] = r.version;
  info["current_version"] = update::feed().current_version;
  info["body"] = r.notes ? ojson(*r.notes) : ojson(nullptr);
  return info;
}

// The outcome of the last successful check (null: no newer release), shared by every window.
struct CheckCache {
  std::mutex mu;
  std::optional<std::pair<Clock::time_point, ojson>> entry;
};
CheckCache& check_cache() {
  static CheckCache* cache = new CheckCache;
  return *cache;
}

Answer check_for_update(const Args&, CallContext&) {
  auto& cache = check_cache();
  {
    std::lock_guard lock(cache.mu);
    if (cache.entry && Clock::now() - cache.entry->first < kCheckFreshness) return Answer::value(cache.entry->second);
  }
  try {
    auto release = update::check(update::feed());
    ojson outcome = release ? update_info(*release) : ojson(nullptr);
    std::lock_guard lock(cache.mu);
    cache.entry.emplace(Clock::now(), outcome);
    return Answer::value(outcome);
  } catch (const std::exception& e) {
    return Answer::error(e.what());
  }
}

Answer install_update(const Args&, CallContext& ctx) {
  const auto& feed = update::feed();
  try {
    auto release = update::check(feed);
    if (!release) return Answer::null();
    std::uint64_t downloaded = 0;
    const update::Package package = update::download(
        feed, *release,
        [&](std::uint64_t n, std::optional<std::uint64_t> total) {
          downloaded += n;
          ojson p = ojson::object();
          p["downloaded"] = downloaded;
          p["total"] = total ? ojson(*total) : ojson(nullptr);
          ctx.app.emit("update:progress", p);
        },
        [&] { ctx.app.emit("update:installing", std::string("null")); });
    update::verify_package(feed, *release, package);
    // Nothing was closed so far: every failure above leaves the sessions running. Only the
    // verified program, written in place, closes them and takes over; it starts once every
    // session's programs have ended, so that no old agent runs beside the new program.
    PtyManager* manager = ctx.manager;
    update::replace_and_start(update::running_executable(), package, update::own_arguments(), [manager] {
      if (manager) manager->shutdown();
    });
  } catch (const std::exception& e) {
    return Answer::error(e.what());
  }
  ctx.app.host().end_process(0);
  return Answer::null();  // not reached: the process has ended
}

}  // namespace

void register_update_commands(CommandRegistry& registry) {
  registry.add("check_for_update", check_for_update);
  registry.add("install_update", install_update);
}

}  // namespace qv
