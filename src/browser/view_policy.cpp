#include "browser/view_policy.hpp"

#include <algorithm>

#include "browser/local_address.hpp"

namespace qv::browser {

namespace {

// The host a local page is shown under: its real folder's.
std::string own_host(const std::string& real) { return folder_host(folder_of(real)); }

std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

bool is_empty_frame(std::string_view uri) { return uri.substr(0, 6) == "about:"; }

}  // namespace

std::string ViewPolicy::user_sent(const std::string& url) {
  user_page_ = user_local_path(url);
  if (user_page_.empty()) return url;
  // As far as the address tells it: a folder that is a link is set right when the page arrives.
  return local_page_address(folder_host(folder_of(user_page_)), user_page_, url);
}

// Whether the local page `path` under `host` is where the main frame was last sent under its own host.
bool ViewPolicy::is_moved_to(std::string_view host, std::string_view path) const {
  return !moved_to_.empty() && local_page_host(moved_to_) == host && local_page_path(moved_to_) == path;
}

// Sends the main frame to the local page `path` (real path `real`) under its real folder's host,
// instead of `uri`'s.
Verdict ViewPolicy::move_to_own_host(const std::string& uri, const std::string& path, const std::string& real) {
  const std::string folder = folder_of(real);
  folders_.remember(folder_host(folder), folder);
  moved_to_ = local_page_address(folder_host(folder), path, uri);
  return Verdict{Verdict::kMove, moved_to_};
}

// A local page opens under a folder's host only if it lies in that folder, and only if the view
// was let go to that folder: the user sent it there, or a page of the view went there. Besides
// the user's own page, the page shown may send itself and its frames into its own folder only,
// under its own host or the page's own folder's: never under the host of a folder above both,
// whose origin reaches that folder's other files. History steps (the user's Back among them)
// may go to any folder the view knows.
Verdict ViewPolicy::navigation(const LocalNavigation& nav) {
  const bool local_file = nav.real && nav.regular;
  if (!user_page_.empty() && nav.path == user_page_) {
    // Where the user sent the view, wherever it lies (a missing file shows the engine's error
    // page), under its real folder's host: the address was made before its links were resolved.
    user_page_.clear();
    if (local_file && nav.host != own_host(*nav.real)) {
      if (nav.host == folder_host(folder_of(nav.path))) return move_to_own_host(nav.uri, nav.path, *nav.real);
      return Verdict{Verdict::kIgnore, {}};
    }
    if (local_file) {
      folders_.remember(nav.host, folder_of(*nav.real));
      pages_.remember(nav.path, *nav.real);
      opening_.remember(nav.host + nav.path, {});
    }
    return Verdict{};
  }
  const std::string* known = folders_.find(nav.host);
  const bool allowed = local_file && known && in_local_scope(LocalScope{*known}, *nav.real) &&
                       (nav.history_step || is_moved_to(nav.host, nav.path) ||
                        (in_local_scope(local_, *nav.real) && (nav.host == top_host_ || nav.host == own_host(*nav.real))));
  if (!allowed) return Verdict{Verdict::kIgnore, {}};
  const std::string folder = *known;
  folders_.remember(nav.host, folder);  // in use: the newest again
  pages_.remember(nav.path, *nav.real);
  opening_.remember(nav.host + nav.path, {});
  return Verdict{};
}

// A local page is shown under its real folder's host only. A link into a folder below, or a
// history step to an address a page gave itself there, arrives under the host above; before
// any of it runs, the view goes to the same page under its own host instead, once, so that it
// shares nothing with the folder above. A page the view knows nothing of (forgotten, or a
// missing file) is shown only under the host of the folder its address names.
Verdict ViewPolicy::main_response(std::string_view uri) {
  // Whatever this response is for, an earlier move is over: it arrived, or something else did.
  const std::string moved = std::exchange(moved_to_, std::string());
  const std::string path = local_page_path(uri);
  if (path.empty()) return Verdict{};
  const std::string host(local_page_host(uri));
  const std::string* known_real = pages_.find(path);
  if (!known_real) {
    if (host == folder_host(folder_of(path))) return Verdict{};
    return Verdict{Verdict::kIgnore, {}};
  }
  const std::string real = *known_real;
  if (host == own_host(real)) return Verdict{};
  const std::string* folder = folders_.find(host);
  // Sent there already (its folder changed again meanwhile), or not of this host's folder: not shown.
  const bool sent_before = local_page_host(moved) == host && local_page_path(moved) == path;
  if (sent_before || !folder || !in_local_scope(LocalScope{*folder}, real)) return Verdict{Verdict::kIgnore, {}};
  return move_to_own_host(std::string(uri), path, real);
}

// A page shown: a local page's folder, the one its host stands for, is now where the page may
// send itself and its frames; any other page sends them to no local page. Its frames and their
// addresses are new too.
void ViewPolicy::committed(std::string_view uri) {
  const std::string* folder = !local_page_path(uri).empty() ? folders_.find(local_page_host(uri)) : nullptr;
  local_ = LocalScope{folder ? *folder : std::string()};
  top_host_ = folder ? std::string(local_page_host(uri)) : std::string();
  opening_ = RecentMap{kMaxOpening};
  frames_.clear();
  frame_bytes_ = 0;
  count_mark_ = 0;  // an answer about the document before tells nothing of this one
}

// A request under a folder's host reads that folder's files and those of the folders below it,
// for that host's own documents only, and a host the view was not let go to reads nothing. Of
// the requests that say who asks (fetches), one that names another origin or another host's
// document (an opaque origin among them) reads nothing; a worker started from a blob names the
// blob's address, whose document is the one inside it. The others are held to their host by the
// engine (kLocalDocumentRule), and are served only where that host's folder lies within the
// shown page's, or for a page the view was just let go to (its own request names nobody).
const std::string* ViewPolicy::readable_folder(std::string_view uri, std::string_view origin,
                                               std::string_view referer) const {
  if (local_page_path(uri).empty()) return nullptr;
  const std::string_view host = local_page_host(uri);
  if (!origin.empty() && origin != std::string(kLocalPageScheme) + "://" + std::string(host)) return nullptr;
  if (referer.substr(0, 5) == "blob:") referer.remove_prefix(5);
  if (!referer.empty() && local_page_host(referer) != host) return nullptr;
  const std::string* folder = folders_.find(host);
  if (!folder || !origin.empty() || !referer.empty()) return folder;
  if (*folder == local_.root || in_local_scope(local_, *folder)) return folder;
  return opening_.find(std::string(host) + local_page_path(uri)) ? folder : nullptr;
}

std::optional<std::string> ViewPolicy::stop(std::string why) {
  if (stopped_) return std::nullopt;
  stopped_ = true;
  return why;
}

std::optional<std::string> ViewPolicy::over_long() {
  if (++over_long_steps_ < kMostOverLongSteps) return std::nullopt;
  return stop("gave itself an address longer than " + std::to_string(kMaxPageAddressBytes / 1024) + " KiB");
}

// An address taken by one of the view's frames (its top frame among them, until it is known as
// such): past the rate of long ones or what the frames of one document may hold, of any length,
// the page is stopped.
ViewPolicy::Step ViewPolicy::frame_navigation(std::string_view uri, std::int64_t now_us) {
  if (stopped_) return Step{false, std::nullopt};
  auto why = take_frame_address(hash_of(uri), uri.size(), is_empty_frame(uri), now_us);
  return Step{!stopped_, std::move(why)};
}

// A frame's history call takes its address without a navigation check: counted as one taken,
// from the rate to every step of the history that holds it.
std::optional<std::string> ViewPolicy::frame_history_call(std::size_t bytes, std::int64_t now_us) {
  if (stopped_) return std::nullopt;
  return take_frame_address(0, bytes, false, now_us);
}

std::optional<std::string> ViewPolicy::take_frame_address(std::size_t address, std::size_t bytes, bool empty_frame,
                                                          std::int64_t now_us) {
  while (!steps_.empty() && now_us - steps_.front().first >= kAddressStepSpanMs * std::int64_t{1000}) {
    step_bytes_ -= steps_.front().second;
    steps_.pop_front();
  }
  steps_.emplace_back(now_us, bytes);
  step_bytes_ += bytes;
  frames_.push_back(Held{address, bytes, next_serial_++, empty_frame});
  frame_bytes_ += bytes;
  if (step_bytes_ > kMostStepBytes) return stop("changed its addresses too often");
  if (frame_bytes_ > kMostFrameAddressBytes) return stop("gave its frames too many long addresses");
  return std::nullopt;
}

std::optional<std::uint64_t> ViewPolicy::frames_asked(std::int64_t now_us) {
  const bool due = !count_asked_ever_ || now_us - count_asked_us_ >= kFrameCountIntervalUs;
  // Nothing to let go of but what a count would keep anyway; or an answer is on its way (one lost
  // with its page is asked again after twice the interval).
  if (stopped_ || !due || frames_.empty() || (count_mark_ != 0 && now_us - count_asked_us_ < 2 * kFrameCountIntervalUs))
    return std::nullopt;
  count_asked_ever_ = true;
  count_asked_us_ = now_us;
  count_mark_ = next_serial_;
  return count_mark_;
}

// The page had `count` frames when asked: of the addresses taken before, its frames hold at most
// `count`, at most the longest `count` of them. Those taken since are all held still.
void ViewPolicy::frames_counted(std::uint64_t mark, std::size_t count) {
  if (mark == 0 || mark != count_mark_) return;  // not the answer awaited
  count_mark_ = 0;
  std::vector<Held> before, kept;
  for (Held& held : frames_) (held.serial < mark && !held.empty_frame ? before : kept).push_back(held);
  if (before.size() <= count) return;
  std::sort(before.begin(), before.end(), [](const Held& a, const Held& b) { return a.bytes > b.bytes; });
  before.resize(count);
  kept.insert(kept.end(), before.begin(), before.end());
  std::sort(kept.begin(), kept.end(), [](const Held& a, const Held& b) { return a.serial < b.serial; });
  frames_ = std::move(kept);
  frame_bytes_ = 0;
  for (const Held& held : frames_) frame_bytes_ += held.bytes;
}

// The top frame's address, counted from now on as its own rather than a frame's.
std::size_t ViewPolicy::claim_top_address(std::string_view uri) {
  const std::size_t address = hash_of(uri);
  // It is among the newest, taken just before it became the page's address.
  constexpr std::size_t kNewest = 64;
  const auto end = frames_.size() > kNewest ? frames_.rbegin() + kNewest : frames_.rend();
  for (auto it = frames_.rbegin(); it != end; ++it) {
    if (it->address == 0 || it->address != address || it->bytes != uri.size()) continue;
    frame_bytes_ -= it->bytes;
    frames_.erase(std::next(it).base());
    break;
  }
  return uri.size();
}

std::optional<std::string> ViewPolicy::page_address(std::string_view uri) {
  std::optional<std::string> why;
  if (uri.size() > kMaxPageAddressBytes) why = over_long();
  claim_top_address(uri);
  return why;
}

// Each new step of the view's history holds what the page's frames hold; past the budget of all
// steps together, the page is stopped.
std::optional<std::string> ViewPolicy::history_changed(const std::vector<const void*>& removed, const void* added,
                                                       std::string_view added_uri) {
  for (const void* step : removed) {
    auto it = history_costs_.find(step);
    if (it == history_costs_.end()) continue;
    history_bytes_ -= it->second;
    history_costs_.erase(it);
  }
  const std::size_t cost = added ? claim_top_address(added_uri) + frame_bytes_ : 0;
  if (cost == 0) return std::nullopt;
  history_costs_[added] += cost;
  history_bytes_ += cost;
  if (history_bytes_ > kMostHistoryAddressBytes) return stop("kept too many long addresses in its history");
  return std::nullopt;
}

}  // namespace qv::browser
