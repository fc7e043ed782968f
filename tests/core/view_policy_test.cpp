// A browser view's rules for local pages and long addresses, driven as the engine drives them:
// each case shows pages in a view first, then asks one question and checks the answer.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/local_address.hpp"
#include "browser/view_policy.hpp"

namespace qv::browser {
namespace {

const std::string kHome = "/home/u";

// `path` under the host of `folder`.
std::string under(const std::string& folder, const std::string& path, const std::string& suffix = "") {
  return local_page_address(folder_host(folder), path, suffix);
}

// A view driven as the engine does; real paths are the paths unless a case links them.
struct View {
  ViewPolicy policy;
  std::map<std::string, std::string> links;  // path -> real path
  std::vector<const void*> history;          // live steps, oldest first
  std::size_t next_step = 1;

  std::string real_of(const std::string& path) const {
    auto it = links.find(path);
    return it == links.end() ? path : it->second;
  }
  LocalNavigation target(const std::string& address, bool history_step = false) const {
    LocalNavigation nav;
    nav.uri = address;
    nav.host = std::string(local_page_host(address));
    nav.path = local_page_path(address);
    nav.real = real_of(nav.path);
    nav.regular = true;
    nav.history_step = history_step;
    return nav;
  }
  // The main frame goes to `address`: the navigation check, the response check (and the move to
  // the page's own host it may ask for), the commit. Answers the address shown, or "" if refused.
  std::string top(const std::string& address, bool history_step = false) {
    std::string at = address;
    for (int moves = 0; moves < 3; ++moves) {
      Verdict v = local_page_path(at).empty() ? Verdict{} : policy.navigation(target(at, history_step));
      if (v.kind == Verdict::kIgnore) return "";
      if (v.kind == Verdict::kMove) {
        at = v.address;
        continue;
      }
      Verdict r = policy.main_response(at);
      if (r.kind == Verdict::kIgnore) return "";
      if (r.kind == Verdict::kMove) {
        at = r.address;
        continue;
      }
      policy.committed(at);
      return at;
    }
    return "";
  }
  // The user sends the view to a local file.
  std::string open(const std::string& path) { return top(policy.user_sent("file://" + path)); }
  // A frame of the page shown goes to `address`: whether it may.
  bool frame(const std::string& address, bool history_step = false) {
    return policy.navigation(target(address, history_step)).kind == Verdict::kUse;
  }
  bool reads(const std::string& address) { return policy.readable_folder(address) != nullptr; }
};

// ---- local pages ---------------------------------------------------------------------------

TEST(ViewPolicy, LocalPageRules) {
  const std::string site = kHome + "/site", sub = site + "/sub", outside = kHome + "/outside";
  struct Case {
    const char* name;
    std::function<bool(View&)> run;  // true when the view answered as it should
  } cases[] = {
      {"the user's page is shown under its own folder's host",
       [&](View& v) { return v.open(site + "/index.html") == under(site, site + "/index.html"); }},
      {"a page whose folder is a link is moved to its real folder's host",
       [&](View& v) {
         v.links[kHome + "/ln/index.html"] = site + "/index.html";
         return v.open(kHome + "/ln/index.html") == under(site, kHome + "/ln/index.html");
       }},
      {"its own folder's files and the folders below are read; another host is not",
       [&](View& v) {
         v.open(site + "/index.html");
         return v.reads(under(site, site + "/data.txt")) && v.reads(under(site, sub + "/x.txt")) &&
                !v.reads(under(outside, outside + "/x.txt")) && !v.reads("https://example.com/x");
       }},
      {"a link down is shown under the folder below's own host",
       [&](View& v) {
         v.open(site + "/index.html");
         return v.top(under(site, sub + "/page.html")) == under(sub, sub + "/page.html");
       }},
      {"a link up, under either host, is refused",
       [&](View& v) {
         v.open(site + "/index.html");
         v.top(under(site, sub + "/page.html"));
         return v.top(under(site, site + "/index.html")).empty() && v.top(under(sub, site + "/index.html")).empty();
       }},
      {"a frame of the site's page under the outside folder's host is refused",
       [&](View& v) {
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         return v.frame(under(site, site + "/own.html")) && !v.frame(under(outside, site + "/own.html"));
       }},
      {"a history step opens no file outside the folder of its host",
       [&](View& v) {
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         return !v.frame(under(site, outside + "/diary.html"), true) && v.frame(under(outside, outside + "/diary.html"), true);
       }},
      {"a web page sends no frame to a local page, even of a folder the view knows",
       [&](View& v) {
         v.open(site + "/index.html");
         v.top("https://example.com/");
         return !v.frame(under(site, site + "/index.html"));
       }},
      {"the top frame under a host that is not its folder's, for a page the view forgot, is refused",
       [&](View& v) {
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         for (int n = 0; n < 300; ++n) v.frame(under(site, site + "/" + std::string(n, '/') + "x.html"));
         return v.top(under(outside, site + "/x.html")).empty();
       }},
      {"a move superseded by another page leaves nothing behind: the next link moves again",
       [&](View& v) {
         v.open(site + "/hop.html");
         const std::string down = under(site, sub + "/page.html");
         if (v.policy.navigation(v.target(down)).kind != Verdict::kUse) return false;
         if (v.policy.main_response(down).kind != Verdict::kMove) return false;
         v.top("https://example.com/away");
         v.open(site + "/hop.html");
         return v.top(down) == under(sub, sub + "/page.html");
       }},
      {"a page sent to its own host, whose folder changed meanwhile, is not sent on again",
       [&](View& v) {
         v.open(site + "/index.html");
         const std::string down = under(site, sub + "/page.html");
         v.policy.navigation(v.target(down));
         const Verdict moved = v.policy.main_response(down);
         v.links[sub + "/page.html"] = sub + "/deeper/page.html";
         v.policy.navigation(v.target(moved.address));
         return moved.kind == Verdict::kMove && v.policy.main_response(moved.address).kind == Verdict::kIgnore;
       }},
      {"a host forgotten among 256 newer ones reads nothing",
       [&](View& v) {
         v.open(site + "/index.html");
         for (int n = 0; n < 256; ++n) v.open(kHome + "/f" + std::to_string(n) + "/index.html");
         return !v.reads(under(site, site + "/data.txt")) && v.reads(under(kHome + "/f255", kHome + "/f255/x"));
       }},
  };
  for (const Case& c : cases) {
    View v;
    EXPECT_TRUE(c.run(v)) << c.name;
  }
}

// ---- long addresses ------------------------------------------------------------------------

std::string address_of(std::size_t length, char fill = 'a') {
  std::string uri = "https://example.com/#";
  return uri + std::string(length - uri.size(), fill);
}

TEST(ViewPolicy, OverLongAddressesStopThePageOnce) {
  ViewPolicy p;
  EXPECT_EQ(p.over_long(), std::nullopt);
  EXPECT_EQ(p.over_long(), "gave itself an address longer than 64 KiB");
  EXPECT_EQ(p.over_long(), std::nullopt) << "stopped once";
  EXPECT_FALSE(p.long_navigation(address_of(5000), 0).allowed);
  EXPECT_EQ(p.stop("used more than 1 MiB of memory"), std::nullopt);
}

TEST(ViewPolicy, LongStepsAreHeldToTheirRate) {
  constexpr std::int64_t kSecond = 1000 * 1000;
  {
    // 64 KiB steps, ten a second: the rate is met within a few seconds.
    ViewPolicy p;
    std::optional<std::string> why;
    int step = 0;
    for (; step < 1000 && !why; ++step) {
      p.committed("https://example.com/");  // each on a new document: only the rate counts
      why = p.long_navigation(address_of(64 * 1024, static_cast<char>('a' + step % 26)), step * kSecond / 10).stop;
    }
    EXPECT_EQ(why, "changed its long addresses too often");
    EXPECT_LT(step, 50);
  }
  {
    // The same steps spread wider than the span are never stopped.
    ViewPolicy p;
    for (int step = 0; step < 200; ++step) {
      p.committed("https://example.com/");
      EXPECT_TRUE(p.long_navigation(address_of(64 * 1024), step * 4 * kSecond).allowed) << step;
    }
  }
}

}  // namespace
}  // namespace qv::browser
