#include "framework/run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <string>

#include <csignal>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "framework/gui_app.hpp"
#include "framework/main_thread.hpp"
#include "lib/assets.hpp"
#include "lib/config.hpp"
#include "lib/invoke_key.hpp"
#include "platform/memory.hpp"
#include "platform/web_engine.hpp"
#include "pty/manager.hpp"

namespace qv {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// The plugins, in the order they are initialised.
constexpr const char* kPlugins[] = {"clipboard-manager", "shell", "dialog", "updater"};

struct ContextJob {
  const AssetTable* assets;
  std::optional<AppContext> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result = build_context(*job->assets);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated context failed during its creation: %s\n", e.what());
    std::_Exit(101);
  }
  return nullptr;
}

AppContext build_context_on_big_stack(const AssetTable& assets) {
  ContextJob job{&assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "quorvale-context");
  rc = pthread_join(thread, nullptr);
  if (rc != 0) fatal(std::string("failed to join the context thread: ") + std::strerror(rc));
  if (!job.result) fatal("the generated context failed during its creation");
  return std::move(*job.result);
}

}  // namespace

void run() {
  // 1. Nothing inherited may add switches to the web view.
  if (::unsetenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS") != 0) {
    fatal(std::string("failed to remove WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: ") + std::strerror(errno));
  }
  platform::set_web_engine_options();
  platform::return_large_blocks_to_the_system();
  main_thread::init();

  // 2. The builder: the per-process invoke key.
  std::string invoke_key;
  try {
    invoke_key = new_invoke_key();
  } catch (const std::exception& e) {
    fatal(std::string("failed to draw the invoke key: ") + e.what());
  }

  // 3. Plugins, checked against the reserved names.
  for (const char* name : kPlugins) {
    if (std::strcmp(name, "core") == 0 || std::strcmp(name, "quorvale") == 0) {
      fatal(std::string("plugin name is reserved: ") + name);
    }
  }

  // 6. The application context, built on its own thread with an 8 MiB stack.
  AppContext context = build_context_on_big_stack(embedded_assets());

  // 7. The application.
  if (!gtk_init_check(nullptr, nullptr)) fatal("error while running the application: cannot open the display");
  Paths paths = Paths::from_environment();
  static std::unique_ptr<GuiApp> app;
  try {
    app = std::make_unique<GuiApp>(paths, std::move(context), invoke_key);
    // 4. The one piece of application state.
    app->state().manage(std::make_shared<PtyManager>());
  } catch (const std::exception& e) {
    fatal(std::string("error while running the application: ") + e.what());
  }

  // 8. The configured windows are created when the loop is first ready.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        try {
          app->create_configured_windows();
        } catch (const std::exception& e) {
          fatal(std::string("Failed to setup app: ") + e.what());
        }
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  // A request to end from outside ends the loop like the last window closing does; the
  // sessions are closed below either way.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer signo) -> gboolean {
          app->exit(128 + GPOINTER_TO_INT(signo));
          return G_SOURCE_REMOVE;
        },
        GINT_TO_POINTER(sig));
  }
  gtk_main();

  // 9. Every session ends with the application, also when no page tore them down (a window
  // destroyed with its page hung, or a signal): no job outlives it.
  if (auto manager = app->state().get<PtyManager>()) manager->shutdown();

  // The process ends with the loop's exit code.
  int code = app->exit_code();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace qv
