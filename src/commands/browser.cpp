// Browser views: creation, navigation, history steps, placement, volume, closing, and the answers to
// the downloads their pages start. The work on the views themselves runs on the main thread, which also
// registers each view's label as it makes the view and unregisters it as the view is destroyed; these
// commands read the registry and hand the work over.
#include <future>
#include <memory>

#include "browser/url.hpp"
#include "browser/views.hpp"
#include "commands/register.hpp"
#include "lib/app_handle.hpp"

namespace qv {

namespace {

using namespace browser;

// The outcome of a main-thread build: sent once; a step dropped without running sends
// "dispatch error".
class OutcomeSender {
 public:
  explicit OutcomeSender(std::shared_ptr<std::promise<std::optional<std::string>>> p) : p_(std::move(p)) {}
  OutcomeSender(OutcomeSender&& o) noexcept : p_(std::move(o.p_)) {}
  OutcomeSender(const OutcomeSender& o) = delete;
  ~OutcomeSender() {
    if (p_) p_->set_value("dispatch error");
  }
  void send(std::optional<std::string> error) {
    if (!p_) return;
    p_->set_value(std::move(error));
    p_.reset();
  }

 private:
  std::shared_ptr<std::promise<std::optional<std::string>>> p_;
};

Answer create_browser_webview(const Args& args, CallContext& ctx) {
  std::string label = args.text("id");
  std::string url = args.text("url");
  double x = args.number("x"), y = args.number("y"), w = args.number("w"), h = args.number("h");
  // A view belongs to the window whose page asked for it.
  std::string window = ctx.window.value_or("main");
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto outcome = promise->get_future();
  AppHandle& app = ctx.app;
  auto sender = std::make_shared<OutcomeSender>(promise);
  bool handed = app.host().run_on_main([&app, sender, window, label, url, x, y, w, h] {
    if (!app.host().window_exists(window)) {
      sender->send("main window not found");
      return;
    }
    NormalizedUrl address = normalize_browser_url(url);
    if (!address.ok) {
      sender->send(address.text);
      return;
    }
    // The view's label is registered by the time it is made.
    auto r = app.host().browser_view_create(window, label, address.text, to_geometry(x, y, w, h));
    sender->send(failed(r) ? std::optional<std::string>(std::get<1>(r)) : std::nullopt);
  });
  sender.reset();  // the step holds the only sender now
  if (!handed) return Answer::error("runtime error: the event loop no longer takes work");
  auto error = outcome.get();
  if (error) return Answer::error(*error);
  return Answer::null();
}

// A view closed behind its cell's back (or gone with a renewal that failed) is told as such, so
// that the cell makes it anew.
Answer view_gone(const std::string& label) {
  return Answer::error("browser view `" + label + "` not found", kViewGoneCode);
}

Answer navigate_browser_webview(const Args& args, CallContext& ctx) {
  std::string label = args.text("id");
  NormalizedUrl address = normalize_browser_url(args.text("url"));
  if (!address.ok) return Answer::error(address.text);
  if (!view_registered(label)) return view_gone(label);
  AppHandle& app = ctx.app;
  app.host().run_on_main([&app, label, url = address.text] { app.host().browser_view_navigate(label, url); });
  return Answer::null();
}

// A step through the view's own history; a label that names no browser view is skipped.
Answer go_back_browser_webview(const Args& args, CallContext& ctx) {
  std::string label = args.text("id");
  AppHandle& app = ctx.app;
  app.host().run_on_main([&app, label] { app.host().browser_view_go_back(label); });
  return Answer::null();
}

Answer go_forward_browser_webview(const Args& args, CallContext& ctx) {
  std::string label = args.text("id");
  AppHandle& app = ctx.app;
  app.host().run_on_main([&app, label] { app.host().browser_view_go_forward(label); });
  return Answer::null();
}

Answer update_browser_webview_bounds(const Args& args, CallContext& ctx) {
  std::string label = args.text("id");
  Bounds b{args.number("x"), args.number("y"), args.number("w"), args.number("h")};
  if (!view_registered(label)) return view_gone(label);
  // Taken on the main thread in the order the page sent them (a pool could reorder a burst and
  // leave an older rectangle last). Bursts collapse: one apply step per label is on its way,
  // and it applies the latest bounds.
  if (!store_pending_bounds(label, b)) return Answer::null();
  AppHandle& app = ctx.app;
  app.host().run_on_main([&app, label] {
    auto latest = take_pending_bounds(label);
    if (!latest) return;
    app.host().browser_view_set_bounds(label, to_geometry(latest->x, latest->y, latest->w, latest->h));
  });
  return Answer::null();
}

Answer set_browser_volume(const Args& args, CallContext& ctx) {
  std::string prefix = args.text("idPrefix");
  double level = std::clamp(args.number("level"), 0.0, 1.0);
  AppHandle& app = ctx.app;
  app.host().run_on_main([&app, prefix, level] { apply_volume(app, prefix, level); });
  return Answer::null();
}

// Closing runs on the main thread as it arrives, so that the view is destroyed and its label free
// before a creation sent after it is handed over: one sent on the close's heels makes its view anew.
Answer close_browser_webview(const Args& args, CallContext& ctx) {
  std::string label = args.text("id");
  take_pending_bounds(label);
  ctx.app.host().browser_view_close(label);
  if (auto prefix = cell_prefix_of(label)) {
    std::string cell(*prefix);
    if (!any_view_with_prefix(cell + "-tab-")) forget_zoom(cell);
  }
  return Answer::null();
}

Answer close_all_browser_webviews(const Args&, CallContext& ctx) {
  for (const auto& label : views_with_prefix("")) ctx.app.host().browser_view_close(label);
  forget_all_zoom();
  return Answer::null();
}

// The user's answer to a download its page started, from the cell that asked.
Answer answer_browser_download(const Args& args, CallContext& ctx) {
  const std::uint64_t id = args.u64("id");
  const bool save = args.boolean("save");
  AppHandle& app = ctx.app;
  app.host().run_on_main([&app, id, save] { app.host().browser_download_answer(id, save); });
  return Answer::null();
}

Answer cancel_browser_download(const Args& args, CallContext& ctx) {
  const std::uint64_t id = args.u64("id");
  AppHandle& app = ctx.app;
  app.host().run_on_main([&app, id] { app.host().browser_download_cancel(id); });
  return Answer::null();
}

}  // namespace

void register_browser_commands(CommandRegistry& registry) {
  registry.add("create_browser_webview", create_browser_webview);
  registry.add("navigate_browser_webview", navigate_browser_webview);
  registry.add("go_back_browser_webview", go_back_browser_webview);
  registry.add("go_forward_browser_webview", go_forward_browser_webview);
  registry.add("answer_browser_download", answer_browser_download);
  registry.add("cancel_browser_download", cancel_browser_download);
  registry.add("update_browser_webview_bounds", update_browser_webview_bounds);
  registry.add("set_browser_volume", set_browser_volume);
  registry.add("close_browser_webview", close_browser_webview);
  registry.add("close_all_browser_webviews", close_all_browser_webviews);
}

}  // namespace qv
