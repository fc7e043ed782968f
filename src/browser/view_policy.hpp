#pragma once
// What one browser view lets its pages do: which local pages it may show under which folder's
// host, what a request under a host reads, and how many addresses its frames and history
// may hold before the page is stopped. The engine's events are fed in (navigations asked for,
// responses, commits, history changes, new page addresses); the view acts on the answers. No
// engine and no file system here: the caller resolves paths and gives the time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/local_scope.hpp"
#include "browser/recent_map.hpp"
#include "browser/views.hpp"

namespace qv::browser {

// The local folders and pages a view remembers; its engine keeps fewer history steps than this.
inline constexpr std::size_t kMaxLocalFolders = 256;
inline constexpr std::size_t kMaxLocalPages = 256;
// Local pages the view was let go to since its last page was shown.
inline constexpr std::size_t kMaxOpening = 8;
// Over-long navigations that make a view be renewed. A new fragment counts twice: once when the
// check is asked, once when it becomes the page's address; so the first such fragment is enough.
inline constexpr int kMostOverLongSteps = 2;
// Every frame of a page runs the guard that holds its addresses to their budget, except where it
// does not run (a fresh empty frame), and each frame keeps its own budget; the view keeps one for
// all its frames here, where every frame's navigation is seen, of any length, and every frame's
// history call its guard tells of (the engine asks no navigation check for those). Twice the guard's
// rate, so that a page its guards hold never meets it.
inline constexpr std::size_t kMostStepBytes = 2 * kAddressStepBudget;
// The engine copies the addresses of all a page's frames into each step of its history, here and
// in the page's process, for as long as the step lives: many frames holding long addresses, then
// short steps, cost megabytes a step, whatever the length of each address. The addresses the
// frames of one document may hold at once, and those that the view's history steps may hold
// together (a top frame alone, at most a hundred steps of up to 64 KiB, stays well within it).
inline constexpr std::size_t kMostFrameAddressBytes = 1024 * 1024;
inline constexpr std::size_t kMostHistoryAddressBytes = 8 * 1024 * 1024;
// How often at most the page is asked how many frames it has.
inline constexpr std::int64_t kFrameCountIntervalUs = 500 * 1000;
// What every answer under a folder's host carries: its documents load nothing from another
// folder's host, nor any local file by another route; the web stays open to them. The engine
// sends no initiator with the requests of scripts, styles, pictures or frames, so the rule is
// given to it, which alone knows which document asks; a document cannot loosen it.
inline constexpr const char* kLocalDocumentRule =
    "default-src 'self' http: https: ws: wss: data: blob: mediastream: 'unsafe-inline' 'unsafe-eval' "
    "'wasm-unsafe-eval'";

// A navigation to a local page, as the view's engine asked for it: its address, that address's
// host and path, the real path it resolves to (none when it does not), whether that is a regular
// file, and whether the navigation is a step in the view's history (Back, Forward).
struct LocalNavigation {
  std::string uri, host, path;
  std::optional<std::string> real;
  bool regular = false;
  bool history_step = false;
};

// What to do with a navigation or a main-frame response: let it go on, drop it, or drop it and
// send the main frame to `address` instead (the same page under its own folder's host).
struct Verdict {
  enum Kind { kUse, kIgnore, kMove } kind = kUse;
  std::string address;
  bool operator==(const Verdict&) const = default;
};

class ViewPolicy {
 public:
  // ---- local pages ---------------------------------------------------------------------
  // The user sent the view to `url`: a local page there may be shown wherever it lies.
  // Answers the address to load (a local page under its folder's host, as far as the address
  // tells it; any other address as it is).
  std::string user_sent(const std::string& url);
  // Whether the view may go to a local page, once its path is resolved.
  Verdict navigation(const LocalNavigation& nav);
  // The main frame's response for `uri` arrived: a local page is shown under its real folder's
  // host only.
  Verdict main_response(std::string_view uri);
  // A new document is shown in the main frame at `uri`.
  void committed(std::string_view uri);
  // The folder a request for `uri` may read, or null. `origin` and `referer` are the request's
  // headers ("" when it has none): a request that names a document of another host reads nothing,
  // and one that names none reads only a folder within the shown page's (or the page it opens).
  const std::string* readable_folder(std::string_view uri, std::string_view origin = {},
                                     std::string_view referer = {}) const;

  // ---- long addresses ------------------------------------------------------------------
  // Each of these answers why the page is to be stopped, when it is to be stopped now (once:
  // a page already stopped is not stopped again).
  //
  // An over-long navigation was asked for or taken as the page's address.
  std::optional<std::string> over_long();
  // A frame asks to go to `uri` at `now_us`; `allowed` says whether it may.
  struct Step {
    bool allowed;
    std::optional<std::string> stop;
  };
  Step frame_navigation(std::string_view uri, std::int64_t now_us);
  // A frame other than the top one gave itself an address of `bytes` by its own history call
  // (pushState, replaceState) at `now_us`: no navigation check sees those, its guard tells them.
  std::optional<std::string> frame_history_call(std::size_t bytes, std::int64_t now_us);
  // The view cannot tell one frame from another by its navigations: how many frames the page
  // has is asked of the page now and then. `frames_asked` answers the mark to give back with the
  // answer, or none when no answer is needed now (one is awaited, or the last is recent);
  // `frames_counted` takes the answer: the page had `count` frames at `mark`.
  std::optional<std::uint64_t> frames_asked(std::int64_t now_us);
  void frames_counted(std::uint64_t mark, std::size_t count);
  // The page's address became `uri`.
  std::optional<std::string> page_address(std::string_view uri);
  // The history lost the steps `removed` and gained `added` (null for none) whose address is
  // `added_uri`. Steps are told apart by the engine's handles, never looked into.
  std::optional<std::string> history_changed(const std::vector<const void*>& removed, const void* added,
                                             std::string_view added_uri);

  // The page is stopped for `why`, unless it was already: answers `why` the first time.
  std::optional<std::string> stop(std::string why);
  bool stopped() const { return stopped_; }

 private:
  Verdict move_to_own_host(const std::string& uri, const std::string& path, const std::string& real);
  bool is_moved_to(std::string_view host, std::string_view path) const;
  std::size_t claim_top_address(std::string_view uri);
  std::optional<std::string> take_frame_address(std::size_t address, std::size_t bytes, bool empty_frame,
                                                std::int64_t now_us);

  // A local page may read the files of its own folder and of the folders below it, and go to
  // the local pages there. Each folder's files are served under that folder's host only:
  // `folders_` holds the real folders the view was let go to, by host, and a request under a
  // host it does not hold is refused. `local_` is the real folder of the local page shown (none
  // for any other page), where that page may send itself and its frames.
  RecentMap folders_{kMaxLocalFolders};
  LocalScope local_;
  // The local page the user sent the view to (its path as the address gives it), which the
  // view may go to wherever it lies.
  std::string user_page_;
  // The local pages the view was let go to, by the path their address gives, with their real
  // paths, for the main frame's response check.
  RecentMap pages_{kMaxLocalPages};
  // The local pages (host and path) the view was let go to since its page was last shown: their
  // own requests, which name nobody, are served under a host outside the shown page's folder.
  RecentMap opening_{kMaxOpening};
  // The host of the local page shown, under which its frames may show the pages of its folder.
  std::string top_host_;
  // The address the main frame was last sent to under its page's own folder's host, until the
  // next main-frame response: a page is sent there once, never twice in a row.
  std::string moved_to_;

  bool stopped_ = false;
  // Over-long navigations asked for or taken as the page's address.
  int over_long_steps_ = 0;
  // Addresses taken by any of the view's frames: when and how long each, for the rate; what the
  // frames of its top frame's document may hold now, other than the top frame's own address; and
  // what each step of its history holds of them. No frame is told apart from another here: every
  // address a frame took is held until the page's count of its frames says that no more of them
  // can be held than that many, the longest (a frame holds the last address it took). An empty
  // frame keeps every address it took, so those are held for as long as the document lives.
  struct Held {
    std::size_t address;  // its hash (0 for a frame's history call: never the top's)
    std::size_t bytes;
    std::uint64_t serial;  // in the order taken
    bool empty_frame;
  };
  std::deque<std::pair<std::int64_t, std::size_t>> steps_;
  std::size_t step_bytes_ = 0;
  std::vector<Held> frames_;
  std::size_t frame_bytes_ = 0;
  std::uint64_t next_serial_ = 1;
  // The mark of the count awaited (0: none), and when the last was asked.
  std::uint64_t count_mark_ = 0;
  std::int64_t count_asked_us_ = 0;
  bool count_asked_ever_ = false;
  std::map<const void*, std::size_t> history_costs_;
  std::size_t history_bytes_ = 0;
};

}  // namespace qv::browser
