#pragma once
// Browser views: the registries that find all views of one cell, the geometry they are
// placed at, the page hooks (zoom and volume reports) and the page scripts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/host_services.hpp"

namespace qv {
class AppHandle;
}

namespace qv::browser {

// The user agent of every browser view: a desktop browser's, so that sites serve their
// desktop pages.
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 "
    "Safari/537.36";

// Runs in every top-level document of a browser view: Ctrl/Meta with the wheel or with
// "=", "+", "-", "_", "0" becomes a "quorvale-zoom:" request instead of zooming by itself.
extern const char* const kZoomScript;
// Addresses a page may go to or put into its history: up to this many bytes (characters for
// the history calls). Each address crosses into this process several times and a hundred steps
// of history keep copies of it here, so a page changing its fragment at will to addresses near
// a larger limit held up the application's own page and grew this process by tens of MiB.
inline constexpr std::size_t kMaxPageAddressBytes = 64 * 1024;
// Navigations within a page's own history (new fragments, pushState, replaceState), whatever
// the length of their addresses: together at most kAddressStepBudget characters of address in
// any kAddressStepSpanMs. Every such step crosses into this process in messages of their own and
// is copied into the history here, so steps of tens of KiB each, many a second, held up the
// application's own page by a tenth of a second, and thousands of 4,000-character ones grew it
// by hundreds of MiB. A page moving on every 200 ms to a 10,000-character address spends half.
inline constexpr std::size_t kAddressStepBudget = 1024 * 1024;
inline constexpr int kAddressStepSpanMs = 10000;

// The memory one page's own process may take, in MiB, on a machine with `ram_bytes` of memory: a
// quarter of it, at most 2 GiB (2 GiB when it is not known). A page over it is stopped.
unsigned page_memory_limit_mib(std::uint64_t ram_bytes);

// Runs in every document of a browser view before the page's own scripts: pushState and
// replaceState with a longer address throw a "SecurityError", as they do when called too often.
std::string history_cap_script();
// Runs, in a script world of its own, in every document of a browser view before the page's
// own scripts: a navigation the page starts to a longer address (a new fragment among them,
// which the engine does not hold for the navigation check), or a step within the page's history
// past its budget of addresses, is cancelled before it leaves the page's process. In a frame
// other than the top one, it tells the length of each address the frame takes by its history
// calls on kFrameHistoryChannel: the engine asks no navigation check for those.
std::string navigation_cap_script();
// The script world it runs in, out of the page's reach, and the channel it tells on, there only.
inline constexpr const char* kGuardWorld = "quorvale-guard";
inline constexpr const char* kFrameHistoryChannel = "quorvaleFrameHistory";

// Sets (or, with null, leaves) the volume of the page's media and reports volume changes
// as "quorvale-volume:" requests; "$$VOL$$" is replaced before each evaluation.
extern const char* const kVolumeScript;
std::string volume_script(std::optional<double> level);

// The cell a view label belongs to: the text before the first "-tab-", or none.
std::optional<std::string_view> cell_prefix_of(std::string_view label);

// Physical-pixel rectangle from the front end's numbers: positions truncated toward zero
// and saturated to 32 bits (not-a-number 0), sizes at least 1, truncated and saturated.
ViewGeometry to_geometry(double x, double y, double w, double h);

// ---- registries (each with its own lock; none is held while a view is acted on) -------
// Labels of the live browser views, each with the serial of the view that carries it. Written
// only where views are made and destroyed (the main thread): a label is registered once its view
// exists and leaves when that view is destroyed, whatever destroys it; read anywhere.
using ViewSerial = std::uint64_t;
ViewSerial register_view(const std::string& label);
// Leaves a later view made under the same label registered.
void unregister_view(const std::string& label, ViewSerial serial);
bool view_registered(const std::string& label);
// Whether the view `serial` still carries `label`: work meant for a view finds it, never its successor.
bool is_current_view(const std::string& label, ViewSerial serial);
bool any_view_with_prefix(const std::string& prefix);
std::vector<std::string> views_with_prefix(const std::string& prefix);

// The error a command answers for a label that no live view carries: its text says so, its
// code lets the front end tell it from any other failure.
inline constexpr const char* kViewGoneCode = "view-gone";

// Zoom factors by cell prefix.
std::optional<double> zoom_of(const std::string& cell);
void set_zoom(const std::string& cell, double factor);
void forget_zoom(const std::string& cell);
void forget_all_zoom();

// Pending placements by label: true when the label had none (the caller then hands an
// apply step over), false when an apply step is already on its way.
struct Bounds {
  double x, y, w, h;
};
bool store_pending_bounds(const std::string& label, const Bounds& b);
std::optional<Bounds> take_pending_bounds(const std::string& label);

// ---- page hooks (main thread) ------------------------------------------------------------
// Whether the view `label` may follow a navigation to `uri`. Zoom and volume reports are
// acted on here and never followed; neither are the application's own pages.
bool navigation_allowed(AppHandle& app, const std::string& label, const std::string& uri);
// A page of the view finished loading: its media are hooked and the cell's zoom applied.
void page_loaded(AppHandle& app, const std::string& label);

// Where a view's page stands: its address and title, whether its history has a step back or
// forward, and whether its process crashed (until a page loads again). Reported to the
// application's pages as "browser-page" whenever it changes (links, redirects, history steps, a
// new title, a crash), so a cell can follow its page.
struct PageState {
  std::string url;
  std::string title;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool crashed = false;
  bool operator==(const PageState&) const = default;
};
// Titles and addresses longer than these are cut (at a character boundary) before they are
// reported: a page may set either to any length, as often as it likes.
inline constexpr std::size_t kMaxTitleBytes = 1024;
inline constexpr std::size_t kMaxUrlBytes = 4096;
// The start of `text` of at most `max` bytes, not ending inside a UTF-8 character.
std::string_view cut_text(std::string_view text, std::size_t max);
void page_changed(AppHandle& app, const std::string& label, const PageState& state);

// Sets the volume of every registered view of a cell (main thread).
void apply_volume(AppHandle& app, const std::string& prefix, double level);

// The query of a page report split into name and value pieces, nothing decoded.
std::vector<std::pair<std::string, std::string>> query_pieces(std::string_view uri);
// A decimal floating-point number as the reports write it ("1.5", "-2e3", "inf", "NaN").
std::optional<double> read_number(std::string_view text);

}  // namespace qv::browser
