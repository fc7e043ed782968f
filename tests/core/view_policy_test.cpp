// A browser view's rules for local pages and long addresses, driven as the engine drives them:
// each case shows pages in a view first, then asks one question and checks the answer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/local_address.hpp"
#include "browser/view_policy.hpp"

namespace qv::browser {
namespace {

// Drives ViewPolicy without a browser engine. The View helper replays the engine's order of calls,
// navigation check, response check, commit, and follows the moves the policy asks for. The table
// of local page rules builds a fresh View for each case and asks what may be shown, framed or read
// after a given past. The later tests feed addresses straight to a policy with a made-up clock in
// microseconds and look for the step at which it gives a reason to stop the page. What the policy
// remembers between calls is the thing under test, so the order of calls inside a case matters.
const std::string kHome = "/home/u";

// `path` under the host of `folder`.
std::string under(const std::string& folder, const std::string& path, const std::string& suffix = "") {
  // The host comes from `folder` alone and is not checked against `path`, so a case can also build
  // an address that pairs one folder's host with a file outside it.
  return local_page_address(folder_host(folder), path, suffix);
}

// A view driven as the engine does; real paths are the paths unless a case links them.
struct View {
  ViewPolicy policy;
  // Keyed by the whole path of a file: linking /home/u/ln/index.html says nothing about other
  // files in /home/u/ln.
  std::map<std::string, std::string> links;  // path -> real path
  std::vector<const void*> history;          // live steps, oldest first
  std::size_t next_step = 1;

  // A path without an entry is its own real path, so a case only lists the files whose real place
  // differs.
  std::string real_of(const std::string& path) const {
    auto it = links.find(path);
    return it == links.end() ? path : it->second;
  }
  LocalNavigation target(const std::string& address, bool history_step = false) const {
    LocalNavigation nav;
    nav.uri = address;
    nav.host = std::string(local_page_host(address));
    nav.path = local_page_path(address);
    // Resolved at each call, so a case that edits `links` between two calls shows the policy a
    // file whose folder has changed meanwhile.
    nav.real = real_of(nav.path);
    nav.regular = true;
    // The address alone does not tell a step back or forward from a link, so the caller has to say
    // which it is.
    nav.history_step = history_step;
    return nav;
  }
  // The main frame goes to `address`: the navigation check, the response check (and the move to
  // the page's own host it may ask for), the commit. Answers the address shown, or "" if refused.
  std::string top(const std::string& address, bool history_step = false) {
    std::string at = address;
    // A move starts the round again with the new address, which then has to pass both checks
    // itself. The bound keeps a policy that goes on asking for moves from hanging the test: after
    // three rounds without a commit the page counts as refused.
    for (int moves = 0; moves < 3; ++moves) {
      // An address without a local path, such as a web page's, skips the navigation check and
      // carries on with a default verdict; the response check below still sees it.
      Verdict v = local_page_path(at).empty() ? Verdict{} : policy.navigation(target(at, history_step));
      if (v.kind == Verdict::kIgnore) return "";
      if (v.kind == Verdict::kMove) {
        at = v.address;
        continue;
      }
      // This check is given the address only, so the real path told to navigation() just before
      // has to be remembered by the policy. Calling it without that step would test something the
      // engine does not do.
      Verdict r = policy.main_response(at);
      if (r.kind == Verdict::kIgnore) return "";
      if (r.kind == Verdict::kMove) {
        at = r.address;
        continue;
      }
      // Only here does the page become the one shown. A refused page returns earlier, so the
      // policy still holds the previous page as shown.
      policy.committed(at);
      return at;
    }
    return "";
  }
  // The user sends the view to a local file.
  std::string open(const std::string& path) { return top(policy.user_sent("file://" + path)); }
  // A frame of the page shown goes to `address`: whether it may.
  bool frame(const std::string& address, bool history_step = false) {
    // Asks the navigation check alone and commits nothing, so the page shown stays the same. Only
    // kUse counts as yes; a verdict asking for a move is a no here.
    return policy.navigation(target(address, history_step)).kind == Verdict::kUse;
  }
  // With both `origin` and `referer` empty the request names nobody, and the answer rests on what
  // the view itself shows or is opening.
  bool reads(const std::string& address, const std::string& origin = "", const std::string& referer = "") {
    return policy.readable_folder(address, origin, referer) != nullptr;
  }
};

// ---- local pages ---------------------------------------------------------------------------

TEST(ViewPolicy, LocalPageRules) {
  // `sub` lies inside `site`, while `outside` is its sibling; both are below kHome. The cases rely
  // on these relations for links down, links up and unrelated folders.
  const std::string site = kHome + "/site", sub = site + "/sub", outside = kHome + "/outside";
  struct Case {
    const char* name;
    std::function<bool(View&)> run;  // true when the view answered as it should
  } cases[] = {
      {"the user's page is shown under its own folder's host",
       [&](View& v) { return v.open(site + "/index.html") == under(site, site + "/index.html"); }},
      {"a page whose folder is a link is moved to its real folder's host",
       [&](View& v) {
         // The expected address keeps the path as spelled through the link; only the host is that
         // of the real folder.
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
         // The address asked for has the site's host, as a relative link on the shown page would
         // give. The answer has the same path under the host of `sub`.
         return v.top(under(site, sub + "/page.html")) == under(sub, sub + "/page.html");
       }},
      {"a link up, under either host, is refused",
       [&](View& v) {
         v.open(site + "/index.html");
         // Leaves the view on the page in `sub`; both attempts in the next line start from there,
         // since a refusal commits nothing.
         v.top(under(site, sub + "/page.html"));
         return v.top(under(site, site + "/index.html")).empty() && v.top(under(sub, site + "/index.html")).empty();
       }},
      {"a frame of the site's page under the outside folder's host is refused",
       [&](View& v) {
         // Shown first so that the outside folder's host is already known to the view; the refusal
         // below must then come from the file not belonging to that host.
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         return v.frame(under(site, site + "/own.html")) && !v.frame(under(outside, site + "/own.html"));
       }},
      {"a history step opens no file outside the folder of its host",
       [&](View& v) {
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         // Both frames are history steps. The first pairs the site's host with a file outside it
         // and must fail; the second pairs the diary with its own host and passes even though the
         // site's page is the one shown.
         return !v.frame(under(site, outside + "/diary.html"), true) && v.frame(under(outside, outside + "/diary.html"), true);
       }},
      {"a web page sends no frame to a local page, even of a folder the view knows",
       [&](View& v) {
         v.open(site + "/index.html");
         // Commits a web page, so the site's folder is known from before but no longer belongs to
         // the page shown.
         v.top("https://example.com/");
         return !v.frame(under(site, site + "/index.html"));
       }},
      {"the top frame under a host that is not its folder's, for a page the view forgot, is refused",
       [&](View& v) {
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         // Each turn puts one more slash before x.html: n = 0 gives site/x.html, n = 2 gives
         // site///x.html. The 300 different spellings are there to crowd out what the view
         // remembered of the first, which is the one asked for next.
         for (int n = 0; n < 300; ++n) v.frame(under(site, site + "/" + std::string(n, '/') + "x.html"));
         return v.top(under(outside, site + "/x.html")).empty();
       }},
      {"a move superseded by another page leaves nothing behind: the next link moves again",
       [&](View& v) {
         v.open(site + "/hop.html");
         const std::string down = under(site, sub + "/page.html");
         if (v.policy.navigation(v.target(down)).kind != Verdict::kUse) return false;
         // The policy asks for the move, but the case does not follow it: a web page is committed
         // instead. If the unfinished move were still remembered, the same link could later be
         // taken for a page already moved and not be sent to its own host.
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
         // The file's real folder changes between the move being asked for and being carried out.
         // Another move would be the natural answer to the new folder, and a folder that keeps
         // changing could then send the page round without end, so the second response must be a
         // refusal.
         v.links[sub + "/page.html"] = sub + "/deeper/page.html";
         v.policy.navigation(v.target(moved.address));
         return moved.kind == Verdict::kMove && v.policy.main_response(moved.address).kind == Verdict::kIgnore;
       }},
      {"a request that names another folder's document, or an opaque origin, reads nothing",
       [&](View& v) {
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         const std::string page = under(site, site + "/index.html");
         // Searching from index 9 passes the slashes after the scheme, so the cut falls at the
         // first slash of the path and leaves scheme and host.
         const std::string origin = page.substr(0, page.find('/', 9));
         // The outside folder was shown earlier, so its host is known and the refusals turn on who
         // asks. A "null" origin is not the same as an empty one: it names an asker that has no
         // folder, while an empty one leaves the decision to the shown page.
         return v.reads(under(site, site + "/data.txt"), "", page) && v.reads(under(site, site + "/data.txt"), origin, page) &&
                !v.reads(under(outside, outside + "/run.js"), "", page) &&
                !v.reads(under(outside, outside + "/run.js"), origin, "") &&
                !v.reads(under(site, site + "/data.txt"), "null", "") &&
                !v.reads(under(site, site + "/data.txt"), "", "https://example.com/");
       }},
      {"a worker started from a blob reads its page's folder, and no other's",
       [&](View& v) {
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         const std::string page = under(site, site + "/index.html"), diary = under(outside, outside + "/diary.html");
         // A blob address carries its maker's origin and an identifier but no file path, so the
         // folder has to be found from the host alone.
         const std::string blob = "blob:" + page.substr(0, page.find('/', 9)) + "/4f1c2d3e-0000-4000-8000-000000000000";
         const std::string other = "blob:" + diary.substr(0, diary.find('/', 9)) + "/4f1c2d3e-0000-4000-8000-000000000000";
         return v.reads(under(site, site + "/data.json"), "", blob) && v.reads(under(site, sub + "/settings.js"), "", blob) &&
                !v.reads(under(outside, outside + "/x.txt"), "", blob) && !v.reads(under(site, site + "/data.json"), "", other) &&
                !v.reads(under(site, site + "/data.json"), "", "blob:null/4f1c2d3e-0000-4000-8000-000000000000");
       }},
      {"a request naming nobody reads a folder within the shown page's, or the page the view opens",
       [&](View& v) {
         v.open(site + "/index.html");
         // Shown in passing so that the host of `sub` is known when its file is read below; the
         // diary is opened next for the same reason.
         v.top(under(site, sub + "/page.html"));
         v.open(outside + "/diary.html");
         v.open(site + "/index.html");
         const bool shown = v.reads(under(site, site + "/data.txt")) && v.reads(under(sub, sub + "/x.txt")) &&
                            !v.reads(under(outside, outside + "/diary.html"));
         // The user goes back to the diary: its own request comes before it is shown.
         const std::string diary = under(outside, outside + "/diary.html");
         // The navigation check alone opens the diary's own address to a nameless request. The
         // other files of its folder stay closed until the commit.
         const bool opening = v.frame(diary, true) && v.reads(diary) && !v.reads(under(outside, outside + "/x.txt"));
         // The commit turns the answers round: the outside folder becomes readable and the site's,
         // readable a moment ago, does not.
         v.policy.committed(diary);
         return shown && opening && v.reads(under(outside, outside + "/x.txt")) && !v.reads(under(site, site + "/data.txt"));
       }},
      {"a page framing its own page under its ancestor folder's host is refused, under its own host it is not",
       [&](View& v) {
         const std::string proj = kHome + "/proj", reports = proj + "/reports";
         // Makes the host of `proj` known before the page in `reports` is shown. The file does lie
         // below `proj`, so being inside the host's folder is not enough to let it run there.
         v.open(proj + "/index.html");
         v.open(reports + "/r.html");
         return !v.frame(under(proj, reports + "/evil.html")) && v.frame(under(reports, reports + "/evil.html")) &&
                v.top(under(proj, reports + "/evil.html")).empty();
       }},
      {"after a page of the home folder, a page below runs nothing under the home folder's host",
       [&](View& v) {
         // The home folder contains every other folder used here, so its host would reach all of
         // them if pages below could run under it.
         v.open(kHome + "/notes.html");
         v.open(site + "/index.html");
         return !v.frame(under(kHome, site + "/x.html")) && !v.frame(under(kHome, sub + "/x.html")) &&
                v.frame(under(site, sub + "/x.html"));
       }},
      {"a frame may show a page below under that page's own folder's host, once the view was let go there",
       [&](View& v) {
         v.open(site + "/index.html");
         // This visit is what makes the host of `sub` known; the view then returns to the site
         // before the frame is asked for.
         v.top(under(site, sub + "/page.html"));
         v.open(site + "/index.html");
         return v.frame(under(sub, sub + "/x.html"));
       }},
      {"a host forgotten among 256 newer ones reads nothing",
       [&](View& v) {
         v.open(site + "/index.html");
         for (int n = 0; n < 256; ++n) v.open(kHome + "/f" + std::to_string(n) + "/index.html");
         // The second half reads from the newest folder, f255, to show that reading still works
         // after so many hosts.
         return !v.reads(under(site, site + "/data.txt")) && v.reads(under(kHome + "/f255", kHome + "/f255/x"));
       }},
  };
  for (const Case& c : cases) {
    // A new view for each case, so no host, page or pending move carries over from the one before.
    View v;
    EXPECT_TRUE(c.run(v)) << c.name;
  }
}

// ---- long addresses ------------------------------------------------------------------------

std::string address_of(std::size_t length, char fill = 'a') {
  // `length` is that of the whole address. The head takes 21 characters, so address_of(5000) adds
  // 4,979 of `fill`. A length below 21 would wrap round in the unsigned subtraction.
  std::string uri = "https://example.com/#";
  return uri + std::string(length - uri.size(), fill);
}

TEST(ViewPolicy, OverLongAddressesStopThePageOnce) {
  ViewPolicy p;
  EXPECT_EQ(p.over_long(), std::nullopt);
  // The first over-long address is let off; the second, on the same page, gives the reason.
  EXPECT_EQ(p.over_long(), "gave itself an address longer than 64 KiB");
  EXPECT_EQ(p.over_long(), std::nullopt) << "stopped once";
  EXPECT_FALSE(p.frame_navigation(address_of(5000), 0).allowed);
  // The page is already stopped, so a reason of another kind is not reported either.
  EXPECT_EQ(p.stop("used more than 1 MiB of memory"), std::nullopt);
}

// The stopped cases spend at least 400,000 characters a second: 4,000 every 10 ms, or 100 every
// 250 microseconds. Those that run stay at or below 50,000, which is 10,000 every 200 ms. Limits
// changed in the policy must still fall between the two.
TEST(ViewPolicy, StepsAreHeldToTheirRateWhateverTheirLength) {
  constexpr std::int64_t kSecond = 1000 * 1000;
  struct Case {
    std::size_t length;
    std::int64_t every_us;
    int steps;
    int stopped_before;  // 0: never stopped
  } cases[] = {
      {64 * 1024, kSecond / 10, 1000, 50},      // 64 KiB, ten a second: met within a few seconds
      {64 * 1024, 4 * kSecond, 200, 0},         // the same spread wider than the span
      {4000, kSecond / 100, 4000, 600},         // 4,000 characters every 10 ms counts as much
      {100, kSecond / 4000, 100000, 30000},     // short ones, thousands a second, too
      {10000, kSecond / 5, 2000, 0},            // a single-page app moving on every 200 ms
      {5 * 1024, 3 * kSecond / 10, 2000, 0},    // a frame moving on every 300 ms
  };
  for (const Case& c : cases) {
    ViewPolicy p;
    std::optional<std::string> why;
    int step = 0;
    // `step` is raised after the call that stops the page, so it ends as the number of calls made.
    // For a bound of 50 the stop must come by the 49th.
    for (; step < c.steps && !why; ++step) {
      p.committed("https://example.com/");  // each on a new document: only the rate counts
      // The fill letter changes with each step, so neighbouring addresses differ and count as real
      // changes.
      why = p.frame_navigation(address_of(c.length, static_cast<char>('a' + step % 26)), step * c.every_us).stop;
    }
    if (c.stopped_before == 0) {
      EXPECT_EQ(why, std::nullopt) << c.length;
    } else {
      EXPECT_EQ(why, "changed its addresses too often") << c.length;
      EXPECT_LT(step, c.stopped_before) << c.length;
    }
  }
}

// A count of the page's frames lets go of what no frame can hold any more: of the addresses
// taken before it was asked, as many as there are frames, the longest; all those taken since.
TEST(ViewPolicy, FrameCountsKeepTheLongestAddressesAndThoseTakenSince) {
  // The number keeps addresses of equal length apart, so each is held separately.
  auto frame = [](std::size_t length, int i) {
    std::string uri = "https://f.example/x?" + std::to_string(i) + "-";
    return uri + std::string(length - uri.size(), 'x');
  };
  struct Case {
    const char* name;
    bool answered, stale;
    // Before these, 2 x 60,000, 8 x 20,000 and one more 60,000 are taken: 340,000 characters. If
    // all stay held, the 12th further address brings 1,060,000. After a count of two, only 120,000
    // and the later 60,000 remain, so it takes 15 to reach 1,080,000. The 14th, at 1,020,000, must
    // still pass.
    int stopped_at;  // further 60,000-character addresses until the frames hold too many
  } cases[] = {
      {"the longest two, and the one taken since", true, false, 15},
      {"no answer: all held", false, false, 12},
      {"an answer to another question: all held", true, true, 12},
  };
  for (const Case& c : cases) {
    ViewPolicy p;
    p.committed("https://app.example/");
    int i = 0;
    for (int k = 0; k < 2; ++k) p.frame_navigation(frame(60000, i++), 0);
    for (int k = 0; k < 8; ++k) p.frame_navigation(frame(20000, i++), 0);
    // The policy hands out a mark when it wants the frames counted; the answer has to bring the
    // same mark back.
    const auto mark = p.frames_asked(0);
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(p.frames_asked(1), std::nullopt) << "one answer awaited at a time";
    // Taken after the question, so the count cannot speak for it and it must stay held whatever
    // the answer.
    p.frame_navigation(frame(60000, i++), 1);
    // A stale answer carries a mark one too high. It must change nothing, as if no answer had
    // come.
    if (c.answered) p.frames_counted(*mark + (c.stale ? 1 : 0), 2);
    int more = 0;
    while (more < 100 && !p.frame_navigation(frame(60000, i++), 2).stop) ++more;
    // `more` counts the addresses that passed, so the one that stopped the page is added.
    EXPECT_EQ(more + 1, c.stopped_at) << c.name;
  }
}

// Pages left open for long, and pages built to make the engine's history costly: a view's history
// keeps its newest steps, each step holding every frame's address. `move` is one change of the
// page: the navigations its frames ask for, then the top address of the step it adds.
struct Page {
  const char* name;
  std::function<std::vector<std::string>(int)> frames;  // the frame navigations of change `i`
  std::function<std::string(int)> top;                  // the top frame's address after change `i`
  int every_ms;
  int changes;
  // Both outcomes are checked: a page marked false must get through all its changes without a
  // reason to stop.
  bool stopped;      // whether the page is to be stopped within `changes`
  int frame_count;  // what the page answers when asked how many frames it has
  // The lengths of the addresses its frames give themselves by their own history calls in change `i`.
  std::function<std::vector<std::size_t>(int)> calls = [](int) { return std::vector<std::size_t>{}; };
};

TEST(ViewPolicy, HonestPagesRunAndCostlyHistoriesStop) {
  // The table is built around this number. The honest pages add at most about 20,000 characters to
  // each step, or 2,000,000 over 100 steps. The cheapest costly one, thirty frames of 4,000, puts
  // 120,000 into each step and would reach 12,000,000.
  constexpr std::size_t kSteps = 100;  // what the engine's history keeps
  auto fill = [](const std::string& head, std::size_t length, int i) {
    std::string uri = head + std::to_string(i) + "-";
    return uri + std::string(length - uri.size(), 'x');
  };
  const std::string page = "https://app.example/";
  const Page pages[] = {
      {"a frame moving to a new 5 KiB address every 300 ms",
       [&](int i) { return std::vector<std::string>{fill("https://ads.example/frame?q=", 5 * 1024, i)}; },
       [&](int) { return page; }, 300, 2000, false, 1},
      {"a frame moving to a new 5 KiB address on another host every 300 ms",
       [&](int i) { return std::vector<std::string>{fill("https://ads" + std::to_string(i) + ".example/?q=", 5 * 1024, i)}; },
       [&](int) { return page; }, 300, 2000, false, 1},
      {"a single-page app pushing 10,000-character addresses every 200 ms",
       [&](int) { return std::vector<std::string>{}; }, [&](int i) { return fill(page + "#", 10000, i); }, 200, 2000, false,
       0},
      {"thirty empty frames at 4,000 characters every 25 ms",
       [&](int i) { return std::vector<std::string>{fill("about:blank#", 4000, i)}; }, [&](int) { return page; }, 25, 400,
       true, 30},
      {"twenty frames taking 40 KiB addresses once, then short steps",
       [&](int i) {
         // One frame a change takes its address, and after the 20th none does. The cost still
         // grows, because every later step holds all twenty again: 20 x 40,960 is 819,200
         // characters a step.
         return i < 20 ? std::vector<std::string>{fill("https://f" + std::to_string(i) + ".example/#", 40 * 1024, i)}
                       : std::vector<std::string>{};
       },
       [&](int i) { return page + "#" + std::to_string(i); }, 100, 60, true, 20},
      {"a hundred frames under one address, told apart by their queries, at 4,000 characters, then short steps",
       [&](int i) { return i < 100 ? std::vector<std::string>{fill("https://f.example/x?", 4000, i)} : std::vector<std::string>{}; },
       [&](int i) { return page + "#" + std::to_string(i); }, 25, 300, true, 100},
      {"a hundred frames at one address with 4,000-character fragments, then short steps",
       [&](int i) { return i < 100 ? std::vector<std::string>{fill("https://f.example/x#", 4000, i)} : std::vector<std::string>{}; },
       [&](int i) { return page + "#" + std::to_string(i); }, 25, 300, true, 100},
      {"a frame of a single-page app pushing 2,000-character addresses every 200 ms",
       [&](int i) { return i == 0 ? std::vector<std::string>{page + "inner"} : std::vector<std::string>{}; },
       [&](int) { return page; }, 200, 2000, false, 1, [](int) { return std::vector<std::size_t>{2000}; }},
      {"twelve frames pushing 60,000-character addresses once, then short steps",
       [&](int i) { return i == 0 ? std::vector<std::string>(12, page + "inner") : std::vector<std::string>{}; },
       [&](int i) { return page + "#" + std::to_string(i); }, 100, 200, true, 12,
       [](int i) { return i == 0 ? std::vector<std::size_t>(12, 60000) : std::vector<std::size_t>{}; }},
      {"thirty frames pushing 60,000-character addresses once, then short steps",
       [&](int i) { return i < 30 ? std::vector<std::string>{page + "inner"} : std::vector<std::string>{}; },
       [&](int i) { return page + "#" + std::to_string(i); }, 100, 200, true, 30,
       [](int i) { return i < 30 ? std::vector<std::size_t>{60000} : std::vector<std::size_t>{}; }},
      {"a frame replacing its address with a new 20,000-character one every 2 s",
       [&](int i) { return i == 0 ? std::vector<std::string>{page + "inner"} : std::vector<std::string>{}; },
       [&](int i) { return page + "#" + std::to_string(i); }, 100, 2000, false, 1,
       [](int i) { return i % 20 == 0 ? std::vector<std::size_t>{20000} : std::vector<std::size_t>{}; }},
  };
  for (const Page& p : pages) {
    ViewPolicy policy;
    policy.committed(page);
    // Holds serial numbers in place of the engine's history entries. They are cast to pointers
    // only to serve as identities, and counting from 1 keeps the null pointer out.
    std::deque<std::size_t> history;
    std::size_t serial = 0;
    std::optional<std::string> why;
    int change = 0;
    for (; change < p.changes && !why; ++change) {
      // Milliseconds become microseconds: change 3 of a page moving every 300 ms is at 900,000.
      const std::int64_t now = std::int64_t{change} * p.every_ms * 1000;
      for (const std::string& uri : p.frames(change)) {
        auto step = policy.frame_navigation(uri, now);
        if (step.stop) why = step.stop;
        // A count is answered at once with the mark just given, so addresses that the page's
        // frames have replaced can be let go. Without this, a single frame that keeps moving would
        // look like many frames.
        if (auto mark = policy.frames_asked(now)) policy.frames_counted(*mark, static_cast<std::size_t>(p.frame_count));
      }
      for (std::size_t length : p.calls(change)) {
        // The page's own history calls report only a length, not an address, and come after the
        // navigations of the same change.
        if (auto stop = policy.frame_history_call(length, now)) why = stop;
        if (auto mark = policy.frames_asked(now)) policy.frames_counted(*mark, static_cast<std::size_t>(p.frame_count));
      }
      const std::string top = p.top(change);
      // The top address is checked before the step that carries it is reported below; either call
      // may give the reason to stop.
      if (auto stop = policy.page_address(top)) why = stop;
      std::vector<const void*> removed;
      history.push_back(++serial);
      // The new step goes in before the oldest leaves, as one change: at the 101st, serial 1 is
      // reported as removed together with 101 as the current step.
      if (history.size() > kSteps) {
        removed.push_back(reinterpret_cast<const void*>(history.front()));
        history.pop_front();
      }
      if (auto stop = policy.history_changed(removed, reinterpret_cast<const void*>(history.back()), top)) why = stop;
    }
    // A reason found midway does not cut the change short, and the loop still counts it, so the
    // number printed is one past the index of the change that stopped the page.
    EXPECT_EQ(why.has_value(), p.stopped) << p.name << ": " << why.value_or("ran") << " at change " << change;
  }
}

}  // namespace
}  // namespace qv::browser
