#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>

#include "browser/local_address.hpp"
#include "browser/recent_map.hpp"
#include "browser/url.hpp"
#include "browser/views.hpp"
#include "test_app.hpp"

namespace qv::browser {
namespace {

TEST(NormalizeBrowserUrl, AddressesAndErrors) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"", false, "invalid url \"\": empty host"},
      {" \u3000\t", false, "invalid url \"\": empty host"},
      {"1.2.3.4:99999", false, "invalid url \"1.2.3.4:99999\": invalid port number"},
      {"a b.com", false, "invalid url \"a b.com\": invalid domain character"},
      {"localhost:3000", true, "localhost:3000"},
      {"example.com:99999", true, "example.com:99999"},
      {"example.com", true, "http://example.com/"},
      {"1.2.3.4:8080", true, "http://1.2.3.4:8080/"},
      {"  https://Example.COM/a b  ", true, "https://example.com/a%20b"},
      {"about:blank", true, "about:blank"},
      {"bücher.de", true, "http://xn--bcher-kva.de/"},
      // A scheme of its own is not retried as a host name.
      {"https://exa mple.com", false, "invalid url \"https://exa mple.com\": invalid domain character"},
      {"http://[::1", false, "invalid url \"http://[::1\": invalid IPv6 address"},
      {"http://1.2.3.256.5", false, "invalid url \"http://1.2.3.256.5\": invalid IPv4 address"},
      {"http://xn--a.com", false, "invalid url \"http://xn--a.com\": invalid international domain name"},
      // Quoting: escapes for tabs, quotes, backslashes, invisible characters and combining marks.
      {"a\tb c", false, "invalid url \"a\\tb c\": invalid domain character"},
      {"a\"b c\\d", false, "invalid url \"a\\\"b c\\\\d\": invalid domain character"},
      {"a\u200b b", false, "invalid url \"a\\u{200b} b\": invalid domain character"},
      {"e\u0301 é'", false, "invalid url \"e\\u{301} é'\": invalid domain character"},
  };
  for (const auto& c : cases) {
    auto r = normalize_browser_url(c.in);
    EXPECT_EQ(r.ok, c.ok) << c.in;
    EXPECT_EQ(r.text, c.out) << c.in;
  }
}

TEST(LocalPageAddress, OneHostPerFolder) {
  const std::string site = folder_host("/home/me/site");
  EXPECT_EQ(site.size(), 32u);
  EXPECT_EQ(site, folder_host("/home/me/site")) << "the same after every start";
  EXPECT_NE(site, folder_host("/home/me/site/sub"));
  EXPECT_NE(site, folder_host("/home/me/other"));
  EXPECT_EQ(folder_of("/home/me/site/index.html"), "/home/me/site");
  EXPECT_EQ(folder_of("/index.html"), "/");

  // What the user names, what the view loads, and what it shows again.
  const std::string address = local_page_address(site, "/home/me/site/a b#1.html", "file:///x?q=1#top");
  EXPECT_EQ(address, "qvfile://" + site + "/home/me/site/a%20b%231.html?q=1#top");
  EXPECT_EQ(local_page_path(address), "/home/me/site/a b#1.html");
  EXPECT_EQ(local_page_host(address), site);
  EXPECT_EQ(shown_address(address), "file:///home/me/site/a%20b%231.html?q=1#top");
  EXPECT_EQ(shown_address("https://example.com/"), "https://example.com/");

  struct Case {
    const char* url;
    const char* user_path;  // as the user names a page
    const char* view_path;  // as a view's address names one
  } cases[] = {
      {"file:///home/me/a%20b.html#x", "/home/me/a b.html", ""},
      {"FILE:///tmp/p.html?q", "/tmp/p.html", ""},
      {"file://server/share/p.html", "", ""},
      {"qvfile://localhost//home/me/p.html", "/home/me/p.html", ""},
      {"qvfile://localhost/%2Ftmp%2Fp.html", "/tmp/p.html", ""},
      {"qvfile://localhost/relative.html", "", ""},
      {"qvfile://0123456789abcdef0123456789abcdef/tmp/p.html#f", "/tmp/p.html", "/tmp/p.html"},
      {"qvfile://0123456789ABCDEF0123456789ABCDEF/tmp/p.html", "", ""},
      {"qvfile://0123456789abcdef0123456789abcdef/tmp/%00.html", "", ""},
      {"qvfile://0123456789abcdef0123456789abcdef", "", ""},
      {"https://example.com/tmp/p.html", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_local_path(c.url), c.user_path) << c.url;
    EXPECT_EQ(local_page_path(c.url), c.view_path) << c.url;
  }
}

// What a view remembers of its local pages: bounded, and the entry remembered longest ago goes
// first, whatever the keys (a page chooses its paths, so their order must not pick the victim).
TEST(LocalPageAddress, RecentMapForgetsTheOldestFirst) {
  RecentMap m(3);
  m.remember("/b", "1");
  m.remember("/a", "2");
  m.remember("/c", "3");
  m.remember("/b", "4");  // set again: the newest now
  m.remember("//", "5");  // sorts first, remembered last
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.find("/a"), nullptr) << "the oldest went";
  ASSERT_NE(m.find("/b"), nullptr);
  EXPECT_EQ(*m.find("/b"), "4");
  ASSERT_NE(m.find("//"), nullptr);
  EXPECT_EQ(*m.find("/c"), "3");
  for (int i = 0; i < 100; ++i) m.remember("/flood" + std::to_string(i), "x");
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.find("/b"), nullptr);
  EXPECT_NE(m.find("/flood99"), nullptr);
}

TEST(BrowserViews, PageMemoryLimit) {
  constexpr std::uint64_t GiB = 1ull << 30;
  const std::pair<std::uint64_t, unsigned> cases[] = {{2 * GiB, 512}, {4 * GiB, 1024}, {8 * GiB, 2048}, {64 * GiB, 2048}, {0, 2048}, {1, 1}};
  for (const auto& [ram, mib] : cases) EXPECT_EQ(page_memory_limit_mib(ram), mib) << ram;
}

TEST(BrowserViews, CellPrefix) {
  struct Case {
    const char* label;
    std::optional<std::string_view> prefix;
  } cases[] = {{"a-tab-0", "a"}, {"browser-5-tab-3-tab-1", "browser-5"}, {"-tab-0", ""}, {"tab-0", std::nullopt},
               {"browser-5", std::nullopt}, {"a-TAB-0", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(cell_prefix_of(c.label), c.prefix) << c.label;
}

TEST(BrowserViews, Geometry) {
  const double nan = std::nan("");
  auto g = to_geometry(10.9, -10.9, 0, -5);
  EXPECT_EQ(g.x, 10);
  EXPECT_EQ(g.y, -10);
  EXPECT_EQ(g.w, 1u);
  EXPECT_EQ(g.h, 1u);
  g = to_geometry(1e12, -1e12, 1e12, nan);
  EXPECT_EQ(g.x, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(g.y, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(g.w, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(g.h, 1u);
  EXPECT_EQ(to_geometry(nan, 3.5, 0.5, 2.9).x, 0);
}

TEST(BrowserViews, ReportQueries) {
  auto pieces = query_pieces("quorvale-zoom:?reset=1&scale=2=3&x&scale=%32");
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[1], (std::pair<std::string, std::string>{"scale", "2=3"}));
  EXPECT_EQ(pieces[2], (std::pair<std::string, std::string>{"x", ""}));
  EXPECT_EQ(pieces[3].second, "%32");
  EXPECT_TRUE(query_pieces("quorvale-zoom:").empty());

  struct Case {
    const char* text;
    std::optional<double> value;
  } numbers[] = {{"1.15", 1.15}, {"-2e1", -20}, {"+.5", 0.5}, {"3.", 3}, {"1e999", INFINITY}, {"%32", std::nullopt},
                 {"", std::nullopt}, {"0x10", std::nullopt}, {"1.5abc", std::nullopt}, {" 1", std::nullopt}};
  for (const auto& c : numbers) EXPECT_EQ(read_number(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(*read_number("-inf")));
  EXPECT_TRUE(std::isnan(*read_number("NaN")));
}

TEST(BrowserViews, VolumeScriptLevel) {
  EXPECT_NE(volume_script(0.35).find("var SET = 0.3500;"), std::string::npos);
  EXPECT_NE(volume_script(0.00004).find("var SET = 0.0000;"), std::string::npos);
  EXPECT_NE(volume_script(1.7).find("var SET = 1.0000;"), std::string::npos);
  EXPECT_NE(volume_script(std::nullopt).find("var SET = null;"), std::string::npos);
}

// Without a window system the commands answer as the front end expects.
TEST(BrowserCommands, AnswerWithoutWindowSystem) {
  testing::TestApp app;
  EXPECT_EQ(app.call("create_browser_webview", {{"id", "b-tab-0"}, {"url", "x"}, {"x", 0}, {"y", 0}, {"w", 1}})
                .body,
            "invalid args `h` for command `create_browser_webview`: command create_browser_webview missing required key h");
  auto created = app.call("create_browser_webview", {{"id", "b-tab-0"}, {"url", "x"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}});
  EXPECT_TRUE(created.is_error());
  EXPECT_EQ(created.body.rfind("runtime error: ", 0), 0u) << created.body;
  EXPECT_EQ(created.code, "");
  EXPECT_EQ(app.call("navigate_browser_webview", {{"id", "b-tab-0"}, {"url", "a b"}}).body,
            "invalid url \"a b\": invalid domain character");
  EXPECT_EQ(app.call("navigate_browser_webview", {{"id", "b-tab-0"}, {"url", "a b"}}).code, "");
  for (const auto& gone : {app.call("navigate_browser_webview", {{"id", "b-tab-0"}, {"url", "example.com"}}),
                           app.call("update_browser_webview_bounds", {{"id", "b-tab-0"}, {"x", 1}, {"y", 2}, {"w", 3}, {"h", 4.5}})}) {
    EXPECT_EQ(gone.body, "browser view `b-tab-0` not found");
    EXPECT_EQ(gone.code, kViewGoneCode);
  }
  EXPECT_EQ(app.call("go_back_browser_webview", {{"id", "b-tab-0"}}).body, "null");
  EXPECT_EQ(app.call("go_forward_browser_webview", {{"id", "main"}}).body, "null");
  EXPECT_EQ(app.call("go_back_browser_webview").body,
            "invalid args `id` for command `go_back_browser_webview`: command go_back_browser_webview missing required key id");
  EXPECT_EQ(app.call("set_browser_volume", {{"idPrefix", "b"}, {"level", 7}}).body, "null");
  EXPECT_EQ(app.call("close_browser_webview", {{"id", "main"}}).body, "null");
  EXPECT_EQ(app.call("close_all_browser_webviews").body, "null");
}

// A window system in miniature: steps handed to the main thread wait until the test runs them
// (the test's thread stands for the main thread, where the transport also runs the commands
// that are not tasks), and its views keep the rules of labels: registered once made,
// unregistered as they are destroyed, whatever destroys them.
class ViewsHost final : public AppHandle, public HostServices {
 public:
  ViewsHost() : AppHandle(Paths::from_environment()), dispatcher_(*this, registry_) { register_all_commands(registry_); }
  ~ViewsHost() override {
    while (!views.empty()) destroy(views.begin()->first);
    forget_all_zoom();
  }
  void emit(const std::string&, const std::string&) override {}
  HostServices& host() override { return *this; }
  Result<Unit> clipboard_write_text(const std::string&) override { return Unit{}; }
  Result<std::optional<std::string>> clipboard_read_text() override { return std::optional<std::string>(); }
  Result<Unit> clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override { return Unit{}; }
  Result<bool> is_window_foreground(const std::string&) override { return true; }

  bool run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    steps_.push_back(std::move(fn));
    posted_.notify_all();
    return true;
  }
  bool window_exists(const std::string& window) override { return window == "main"; }
  Result<Unit> browser_view_create(const std::string&, const std::string& label, const std::string&, const ViewGeometry&) override {
    if (views.count(label)) return "a webview with label `" + label + "` already exists";
    views[label] = register_view(label);
    return Unit{};
  }
  void browser_view_close(const std::string& label) override { destroy(label); }
  void browser_view_navigate(const std::string& label, const std::string& url) override {
    if (views.count(label)) navigated.emplace_back(label, url);
  }
  // A view destroyed on the main thread, as a close, a renewal or its window going does.
  void destroy(const std::string& label) {
    auto it = views.find(label);
    if (it == views.end()) return;
    unregister_view(label, it->second);
    views.erase(it);
  }

  // Sends a command as the front end does; its answer comes once it has one.
  std::future<Answer> send(const std::string& cmd, json args = json::object()) {
    struct Promised final : Responder {
      std::promise<Answer> promise;
      void respond(Answer a) override { promise.set_value(std::move(a)); }
    };
    auto r = std::make_shared<Promised>();
    auto answer = r->promise.get_future();
    dispatcher_.invoke_handler(Request{cmd, std::move(args), "main", r});
    return answer;
  }
  // Runs the main thread's steps, in the order they were handed over, until `answer` has come,
  // and then those handed over before it: a command that hands its work over and answers at once
  // (a navigation) has its step run by the time it is settled, however fast the pool answered.
  Answer settle(std::future<Answer>& answer) {
    for (;;) {
      const bool answered = answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      std::function<void()> step;
      {
        std::unique_lock lock(mu_);
        if (!answered) posted_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !steps_.empty(); });
        if (steps_.empty()) {
          if (answered) return answer.get();
          continue;
        }
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
    }
  }
  Answer call(const std::string& cmd, json args = json::object()) {
    auto answer = send(cmd, std::move(args));
    return settle(answer);
  }
  Answer create(const std::string& label) {
    return call("create_browser_webview", {{"id", label}, {"url", "example.com"}, {"x", 0}, {"y", 0}, {"w", 9}, {"h", 9}});
  }

  std::map<std::string, ViewSerial> views;  // main thread only
  std::vector<std::pair<std::string, std::string>> navigated;

 private:
  CommandRegistry registry_;
  Dispatcher dispatcher_;
  std::mutex mu_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> steps_;
};

// A label stands for exactly one live view: it is free as soon as a close is answered, it is
// gone when its view is, and what is meant for one view never reaches the next under its label.
TEST(BrowserCommands, ALabelLivesExactlyAsLongAsItsView) {
  ViewsHost host;
  const json at = {{"id", "lv-tab-0"}, {"x", 5}, {"y", 6}, {"w", 7}, {"h", 8}};
  ASSERT_EQ(host.create("lv-tab-0").body, "null");
  ASSERT_TRUE(view_registered("lv-tab-0"));
  EXPECT_EQ(host.create("lv-tab-0").body, "a webview with label `lv-tab-0` already exists");
  const ViewSerial first = host.views.at("lv-tab-0");

  // Closed and made anew at once, as a cell shown again does: the close has destroyed the view
  // by the time it is answered, so the creation sent on its heels (whichever of the two reaches
  // the main thread first) makes a new one.
  auto closed = host.send("close_browser_webview", {{"id", "lv-tab-0"}});
  auto made = host.send("create_browser_webview", {{"id", "lv-tab-0"}, {"url", "example.com"}, {"x", 0}, {"y", 0}, {"w", 9}, {"h", 9}});
  EXPECT_EQ(host.settle(closed).body, "null");
  EXPECT_EQ(host.settle(made).body, "null");
  ASSERT_EQ(host.views.count("lv-tab-0"), 1u);
  const ViewSerial second = host.views.at("lv-tab-0");
  EXPECT_NE(second, first);

  // A renewal asked for the first view (its page stopped) finds that it is no longer the view
  // under its label, and the first view's late end leaves the new one registered.
  EXPECT_FALSE(is_current_view("lv-tab-0", first));
  EXPECT_TRUE(is_current_view("lv-tab-0", second));
  unregister_view("lv-tab-0", first);
  EXPECT_TRUE(view_registered("lv-tab-0"));
  EXPECT_EQ(host.call("navigate_browser_webview", {{"id", "lv-tab-0"}, {"url", "example.org"}}).body, "null");
  EXPECT_EQ(host.navigated, (std::vector<std::pair<std::string, std::string>>{{"lv-tab-0", "http://example.org/"}}));

  // A view destroyed behind the commands' back (a renewal that could not make it anew): its
  // label goes with it, and navigating or placing it answers that it is gone, by its code.
  host.destroy("lv-tab-0");
  for (const auto& gone : {host.call("navigate_browser_webview", {{"id", "lv-tab-0"}, {"url", "example.org"}}),
                           host.call("update_browser_webview_bounds", at)}) {
    EXPECT_EQ(gone.body, "browser view `lv-tab-0` not found");
    EXPECT_EQ(gone.code, kViewGoneCode);
  }
  ASSERT_EQ(host.create("lv-tab-0").body, "null");
  EXPECT_EQ(host.call("update_browser_webview_bounds", at).body, "null");

  // Closing every view destroys them all by its answer; a new one may be made under any label.
  ASSERT_EQ(host.create("lv-tab-1").body, "null");
  EXPECT_EQ(host.call("close_all_browser_webviews").body, "null");
  EXPECT_TRUE(host.views.empty());
  EXPECT_TRUE(views_with_prefix("lv-").empty());
  EXPECT_EQ(host.create("lv-tab-1").body, "null");
}

// Closing one of two views of a cell keeps its zoom; closing the last forgets it, and a cell
// whose prefix merely begins like another's is not taken for it.
TEST(BrowserCommands, ZoomLivesWithTheCellsViews) {
  ViewsHost host;
  for (const char* label : {"z1-tab-0", "z1-tab-1", "z10-tab-0"}) ASSERT_EQ(host.create(label).body, "null");
  set_zoom("z1", 1.5);
  host.call("close_browser_webview", {{"id", "z1-tab-0"}});
  EXPECT_EQ(zoom_of("z1"), 1.5);
  host.call("close_browser_webview", {{"id", "z1-tab-1"}});
  EXPECT_EQ(zoom_of("z1"), std::nullopt);
  set_zoom("z10", 2.0);
  host.call("close_all_browser_webviews");
  EXPECT_EQ(zoom_of("z10"), std::nullopt);
  EXPECT_TRUE(views_with_prefix("z").empty());
}

// Records event payloads as the text the pages receive, and the zoom factors set on views.
class RecordingHost final : public AppHandle, public HostServices {
 public:
  RecordingHost() : AppHandle(Paths::from_environment()) {}
  void emit(const std::string& event, const std::string& payload) override { events.push_back(event + " " + payload); }
  HostServices& host() override { return *this; }
  Result<Unit> clipboard_write_text(const std::string&) override { return Unit{}; }
  Result<std::optional<std::string>> clipboard_read_text() override { return std::optional<std::string>(); }
  Result<Unit> clipboard_write_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override { return Unit{}; }
  Result<bool> is_window_foreground(const std::string&) override { return true; }
  void browser_view_set_zoom(const std::string& label, double factor) override { zooms.emplace_back(label, factor); }
  std::vector<std::string> events;
  std::vector<std::pair<std::string, double>> zooms;
};

TEST(BrowserHooks, VolumeReports) {
  RecordingHost app;
  struct Case {
    const char* uri;
    const char* event;  // nullptr: nothing emitted
  } cases[] = {
      {"quorvale-volume:?v=0.25", R"(browser-volume {"level":0.25,"webviewId":"v-tab-3"})"},
      {"quorvale-volume:?v=1.5", R"(browser-volume {"level":1.0,"webviewId":"v-tab-3"})"},
      {"quorvale-volume:?v=0.3499999940395355", R"(browser-volume {"level":0.35,"webviewId":"v-tab-3"})"},
      {"quorvale-volume:?v=-0.2", R"(browser-volume {"level":0.0,"webviewId":"v-tab-3"})"},
      {"quorvale-volume:?v=0.5&v=abc", nullptr},
      {"quorvale-volume:?v=abc&v=0.5", R"(browser-volume {"level":0.5,"webviewId":"v-tab-3"})"},
      {"quorvale-volume:?v=", nullptr}, {"quorvale-volume:?vol=1", nullptr}, {"quorvale-volume:?v=NaN", nullptr},
      {"quorvale-volume:?v=inf", nullptr}, {"quorvale-volume:", nullptr},
  };
  for (const auto& c : cases) {
    app.events.clear();
    EXPECT_FALSE(navigation_allowed(app, "v-tab-3", c.uri)) << c.uri;
    if (c.event) EXPECT_EQ(app.events, std::vector<std::string>{c.event}) << c.uri;
    else EXPECT_TRUE(app.events.empty()) << c.uri;
  }
  EXPECT_TRUE(navigation_allowed(app, "v-tab-3", "https://example.com/?v=1"));
  EXPECT_FALSE(navigation_allowed(app, "v-tab-3", "quorvale://localhost/index.html"));
}

// The report of where a page stands, as the app's pages receive it; a long title or address is
// cut at a character boundary.
TEST(BrowserHooks, PageReports) {
  RecordingHost app;
  page_changed(app, "p-tab-1", {"https://example.com/a?b=\"c\"", "Caf\u00e9 \"menu\"", true, false, false});
  page_changed(app, "p-tab-1", {"https://example.com/", "", false, false, true});
  EXPECT_EQ(app.events, (std::vector<std::string>{
                            R"(browser-page {"webviewId":"p-tab-1","url":"https://example.com/a?b=\"c\"","title":"Café \"menu\"","canGoBack":true,"canGoForward":false,"crashed":false})",
                            R"(browser-page {"webviewId":"p-tab-1","url":"https://example.com/","title":"","canGoBack":false,"canGoForward":false,"crashed":true})"}));
  app.events.clear();
  std::string title = std::string(kMaxTitleBytes - 1, 'x') + "\u00e9\u00e9";  // é straddles the limit
  page_changed(app, "p-tab-1", {"", title, false, true, false});
  auto payload = json::parse(app.events.at(0).substr(std::string("browser-page ").size()));
  EXPECT_EQ(payload["title"], std::string(kMaxTitleBytes - 1, 'x'));
  EXPECT_EQ(payload["url"], "");
  EXPECT_EQ(payload["canGoForward"], true);
  // An address of megabytes (a page setting its fragment or pushing states) is cut too.
  app.events.clear();
  std::string url = "https://example.com/#" + std::string(2 << 20, 'a');
  page_changed(app, "p-tab-1", {url, "t", false, false, false});
  payload = json::parse(app.events.at(0).substr(std::string("browser-page ").size()));
  EXPECT_EQ(payload["url"], url.substr(0, kMaxUrlBytes));
  EXPECT_EQ(cut_text("a\u00e9", 2), "a");
  EXPECT_EQ(cut_text("a\u00e9", 3), "a\u00e9");
}

TEST(BrowserHooks, ZoomRequests) {
  RecordingHost app;
  std::vector<std::pair<std::string, ViewSerial>> views;
  for (const char* label : {"zz5-tab-0", "zz5-tab-1", "zz50-tab-0"}) views.emplace_back(label, register_view(label));
  auto zoom = [&](const char* uri, const char* label = "zz5-tab-0") {
    app.zooms.clear();
    EXPECT_FALSE(navigation_allowed(app, label, uri));
    return zoom_of("zz5");
  };
  EXPECT_DOUBLE_EQ(*zoom("quorvale-zoom:?scale=1.1500"), 1.15);
  EXPECT_EQ(app.zooms.size(), 2u);  // both tabs of zz5, not zz50
  for (auto& [label, f] : app.zooms) EXPECT_EQ(label.rfind("zz5-tab-", 0), 0u);
  EXPECT_DOUBLE_EQ(*zoom("quorvale-zoom:?scale=1.1"), 1.265);
  EXPECT_DOUBLE_EQ(*zoom("quorvale-zoom:?scale=2&reset=1"), 1.0);
  EXPECT_DOUBLE_EQ(*zoom("quorvale-zoom:?scale=%32"), 1.0);
  EXPECT_TRUE(app.zooms.empty());
  EXPECT_DOUBLE_EQ(*zoom("quorvale-zoom:?reset=0&scale=0"), 1.0);
  for (int i = 0; i < 9; ++i) zoom("quorvale-zoom:?scale=0.8500");
  EXPECT_DOUBLE_EQ(*zoom_of("zz5"), 0.25);
  for (int i = 0; i < 25; ++i) zoom("quorvale-zoom:?scale=1.1500");
  EXPECT_DOUBLE_EQ(*zoom_of("zz5"), 5.0);
  // A view without a cell prefix stores nothing.
  zoom("quorvale-zoom:?reset=1", "loose");
  EXPECT_DOUBLE_EQ(*zoom_of("zz5"), 5.0);
  for (const auto& [label, serial] : views) unregister_view(label, serial);
  forget_all_zoom();
}

}  // namespace
}  // namespace qv::browser
