/*
 * Turns what pages in browser views do into application state and events, and keeps the shared
 * tables of views, zoom factors and waiting bounds. Scripts injected into a page speak to the
 * application by going to a quorvale-zoom: or quorvale-volume: address; navigation_allowed catches
 * it, acts on its query and refuses the navigation, so the page stays where it is. Zoom is kept by
 * cell, the part of a label before "-tab-", and is given to the cell's views at once and to a view
 * again in page_loaded. Each table has its own mutex, held only while the table is read or changed
 * and not during calls into the host.
 */
#include "browser/views.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "lib/app_handle.hpp"

namespace qv::browser {

// Sends zoom wishes as factors relative to the current zoom, which zoom_branch multiplies in. One
// wheel event moves at most 15 percent: a deltaY of -5 gives 1.05, while 100 gives raw -1, held to
// 0.15, so 0.85. The wheel listener must be registered with passive false, or preventDefault would
// not stop the engine's own zoom. The key factor 0.9091 is about 1/1.1, so one step in and one out
// come back to nearly the same zoom. The flag on window keeps a second run from adding the
// listeners twice.
const char* const kZoomScript = R"JS((function () {
  if (window.__quorvaleZoomInstalled) return;
  window.__quorvaleZoomInstalled = true;
  function send(query) {
    try { window.location.href = 'quorvale-zoom:?' + query; } catch (e) {}
  }
  function cancel(e) { e.preventDefault(); e.stopPropagation(); }
  window.addEventListener('wheel', function (e) {
    if (!e.ctrlKey && !e.metaKey) return;
    cancel(e);
    var raw = -e.deltaY * 0.01;
    var scale = 1 + Math.sign(raw) * Math.min(Math.abs(raw), 0.15);
    if (scale === 1) return;
    send('scale=' + scale.toFixed(4));
  }, { capture: true, passive: false });
  window.addEventListener('keydown', function (e) {
    if ((!e.ctrlKey && !e.metaKey) || e.altKey) return;
    if (e.key === '=' || e.key === '+') { cancel(e); send('scale=1.1'); }
    else if (e.key === '-' || e.key === '_') { cancel(e); send('scale=0.9091'); }
    else if (e.key === '0') { cancel(e); send('reset=1'); }
  }, true);
})();)JS";

// A quarter of the memory in MiB, from 1 to 2048: 4 GiB gives 1024, and 8 GiB or more gives 2048.
// The lower bound keeps a tiny but known size from giving 0.
unsigned page_memory_limit_mib(std::uint64_t ram_bytes) {
  constexpr std::uint64_t kMost = 2048;
  if (ram_bytes == 0) return kMost;  // not known
  return static_cast<unsigned>(std::clamp<std::uint64_t>(ram_bytes / 4 / (1024 * 1024), 1, kMost));
}

// Wraps the two history methods so that an over-long address throws in the page before the engine
// takes it. Calls without an address go through untouched. The limit is compared with the text's
// length in UTF-16 units, not in bytes.
std::string history_cap_script() {
  return R"JS((function () {
  var limit = )JS" + std::to_string(kMaxPageAddressBytes) + R"JS(;
  ['pushState', 'replaceState'].forEach(function (name) {
    var original = History.prototype[name];
    History.prototype[name] = function (state, title, url) {
      if (arguments.length < 3 || url === undefined || url === null) return original.apply(this, arguments);
      // Turned into text once, so that what is checked is what is used.
      var text = String(url);
      if (text.length > limit) throw new DOMException('The address is longer than ' + limit + ' characters.', 'SecurityError');
      return original.call(this, state, title, text);
    };
  });
})();)JS";
}

// Refuses addresses over the length limit, and same-document steps once those of the last
// kAddressStepSpanMs add up to more than kAddressStepBudget. Steps older than the span leave the
// sum first; a refused step is not added, so it uses up none of the budget. Only a frame below the
// top one has a channel to tell, and it posts just the length of a history call that was let
// through.
std::string navigation_cap_script() {
  return R"JS((function () {
  if (!window.navigation) return;
  var limit = )JS" + std::to_string(kMaxPageAddressBytes) + R"JS(;
  var budget = )JS" + std::to_string(kAddressStepBudget) + R"JS(, span = )JS" + std::to_string(kAddressStepSpanMs) +
         R"JS(;
  var steps = [], spent = 0;
  var handlers = window.top !== window && window.webkit && window.webkit.messageHandlers;
  var tell = handlers && handlers[')JS" + std::string(kFrameHistoryChannel) + R"JS('];
  navigation.addEventListener('navigate', function (e) {
    if (!e.cancelable) return;
    var length = e.destination.url.length;
    if (length > limit) return e.preventDefault();
    if (!e.destination.sameDocument) return;
    var now = performance.now();
    while (steps.length && now - steps[0].at >= span) spent -= steps.shift().length;
    if (spent + length > budget) return e.preventDefault();
    steps.push({ at: now, length: length });
    spent += length;
    // A history call (not a new fragment, which the navigation check sees) of a frame.
    var call = e.navigationType === 'push' || e.navigationType === 'replace';
    if (tell && call && !e.hashChange) tell.postMessage(length);
  });
})();)JS";
}

// Hooks each media element once and reports its volume, a muted one as 0. Reports are spaced 60 ms
// apart: one at 0 ms is sent at once, one at 20 ms waits until 80 ms, and one at 40 ms replaces
// it, so the latest state is what arrives. The script may run many times in one document: the flag
// on an element prevents double listeners, and the flag on window prevents a second observer. A
// null SET leaves the volumes alone and only hooks and reports.
const char* const kVolumeScript = R"JS((function () {
  try {
    var SET = $$VOL$$;
    var last = 0;
    var timer = null;
    function send(el) {
      try { window.location.href = 'quorvale-volume:?v=' + (el.muted ? 0 : el.volume); } catch (e) {}
    }
    function report(el) {
      if (timer !== null) { clearTimeout(timer); timer = null; }
      var now = Date.now();
      if (now - last >= 60) { last = now; send(el); return; }
      timer = setTimeout(function () { timer = null; last = Date.now(); send(el); }, 60);
    }
    function hook(el) {
      if (el.__qvlVolHooked) return;
      el.__qvlVolHooked = true;
      el.addEventListener('volumechange', function () { report(el); });
      el.addEventListener('loadedmetadata', function () { report(el); });
    }
    var media = document.querySelectorAll('video, audio');
    for (var i = 0; i < media.length; i++) {
      var el = media[i];
      if (SET !== null) {
        try { el.volume = SET; el.muted = SET === 0; } catch (e) {}
      }
      hook(el);
      report(el);
    }
    if (window.__quorvaleVolumeInstalled) return;
    window.__quorvaleVolumeInstalled = true;
    try {
      var root = document.documentElement || document.body;
      new MutationObserver(function (batch) {
        for (var m = 0; m < batch.length; m++) {
          var added = batch[m].addedNodes;
          for (var n = 0; n < added.length; n++) {
            var node = added[n];
            if (node.nodeType === 1 && (node.matches('video, audio') || node.querySelector('video, audio'))) {
              var all = document.querySelectorAll('video, audio');
              for (var j = 0; j < all.length; j++) { hook(all[j]); report(all[j]); }
              return;
            }
          }
        }
      }).observe(root, { childList: true, subtree: true });
    } catch (e) {}
  } catch (e) {
    console.error('[quorvale-volume]', e);
  }
})();)JS";

// Fills the level into the volume script: 0.35 becomes 0.3500, and no level becomes null, which
// makes the script report without setting anything.
std::string volume_script(std::optional<double> level) {
  std::string value = "null";
  if (level) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", std::clamp(*level, 0.0, 1.0));
    value = buf;
  }
  std::string script = kVolumeScript;
  auto at = script.find("$$VOL$$");
  // 7 is the length of the placeholder $$VOL$$. The script must contain it, since replace throws
  // when the position is npos.
  script.replace(at, 7, value);
  return script;
}

// "c1-tab-2" gives "c1". The first "-tab-" decides, so a cell's own name must not contain it. The
// answer points into `label` and must not outlive it.
std::optional<std::string_view> cell_prefix_of(std::string_view label) {
  auto at = label.find("-tab-");
  if (at == std::string_view::npos) return std::nullopt;
  return label.substr(0, at);
}

namespace {

// The bounds are tested before the cast because casting a double that does not fit the integer
// type is undefined. NaN needs its own test, as it fails both comparisons. The fraction is dropped
// towards zero: -3.7 gives -3.
std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(v));
}

// A size is never less than 1: 0.4, negative values and NaN all give 1, while 2.9 gives 2.
std::uint32_t to_size(double v) {
  if (std::isnan(v) || v < 1.0) return 1;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::trunc(v));
}

// A value beside its mutex. Nothing enforces the lock, so code that touches `value` must hold `mu`
// first.
template <typename T>
struct Guarded {
  std::mutex mu;
  T value;
};

// Each live view's label with the serial of the view that carries it.
Guarded<std::unordered_map<std::string, ViewSerial>>& views() {
  static Guarded<std::unordered_map<std::string, ViewSerial>> g;
  return g;
}
// Zoom factors by cell, not by view label, so the tabs of a cell share one.
Guarded<std::unordered_map<std::string, double>>& zooms() {
  static Guarded<std::unordered_map<std::string, double>> g;
  return g;
}
// Bounds waiting to be taken, by view label; only the newest for each label is held.
Guarded<std::unordered_map<std::string, Bounds>>& pending() {
  static Guarded<std::unordered_map<std::string, Bounds>> g;
  return g;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Lower-cased because schemes are compared without regard to case. An address without a colon
// gives an empty string, which navigation_allowed lets through.
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string s(uri.substr(0, colon));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A reset wins over a scale in the same address, and "reset=0" or an empty reset counts as none.
// The scale multiplies the cell's zoom, 1.0 if it has none: 4.9 times 1.1 is 5.39, held to 5.0.
// Missing, non-finite and non-positive scales change nothing.
void zoom_branch(AppHandle& app, const std::string& label, std::string_view uri) {
  std::optional<double> scale;
  bool reset = false;
  for (auto& [name, value] : query_pieces(uri)) {
    if (name == "scale") scale = read_number(value);
    else if (name == "reset") reset = !(value.empty() || value == "0");
  }
  auto prefix = cell_prefix_of(label);
  if (!prefix) return;
  std::string cell(*prefix);
  double next;
  if (reset) {
    next = 1.0;
  } else if (scale && std::isfinite(*scale) && *scale > 0) {
    next = std::clamp(zoom_of(cell).value_or(1.0) * *scale, 0.25, 5.0);
  } else {
    return;
  }
  set_zoom(cell, next);
  // The labels are copies taken under the lock, so the host is called without it. The "-tab-" in
  // the prefix keeps cell "c1" from matching "c10-tab-1".
  for (const auto& view : views_with_prefix(cell + "-tab-")) app.host().browser_view_set_zoom(view, next);
}

void volume_branch(AppHandle& app, const std::string& label, std::string_view uri) {
  std::optional<double> level;
  for (auto& [name, value] : query_pieces(uri))
    if (name == "v") level = read_number(value);
  // The finite test comes before the clamp, which would let NaN through.
  if (!level || !std::isfinite(*level)) return;
  json payload = json::object();
  // The web view's media layer keeps a volume in single precision, so a page set to 0.35
  // reads back 0.3499999940395355: six decimals give the level that was set.
  payload["level"] = std::round(std::clamp(*level, 0.0, 1.0) * 1e6) / 1e6;
  payload["webviewId"] = label;
  // The replace handler puts a substitute character for invalid UTF-8 in the label, where the
  // default handler would throw.
  app.emit("browser-volume", payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

// A position may be negative; width and height are at least 1.
ViewGeometry to_geometry(double x, double y, double w, double h) {
  return ViewGeometry{to_i32(x), to_i32(y), to_size(w), to_size(h)};
}

// Serials start at 1 and are not reused. A label registered again passes to the new view, and the
// old serial no longer counts as current.
ViewSerial register_view(const std::string& label) {
  static std::atomic<ViewSerial> next{0};
  const ViewSerial serial = ++next;
  std::lock_guard lock(views().mu);
  views().value.insert_or_assign(label, serial);
  return serial;
}

// Removes the label only while this very view carries it. If serial 3 was replaced by 4 under the
// same label, a late call with 3 leaves the entry of 4 in place.
void unregister_view(const std::string& label, ViewSerial serial) {
  std::lock_guard lock(views().mu);
  auto it = views().value.find(label);
  if (it != views().value.end() && it->second == serial) views().value.erase(it);
}

bool view_registered(const std::string& label) {
  std::lock_guard lock(views().mu);
  return views().value.count(label) > 0;
}

// Tells a view from a later one with the same label, which view_registered cannot.
bool is_current_view(const std::string& label, ViewSerial serial) {
  std::lock_guard lock(views().mu);
  auto it = views().value.find(label);
  return it != views().value.end() && it->second == serial;
}

bool any_view_with_prefix(const std::string& prefix) {
  std::lock_guard lock(views().mu);
  return std::any_of(views().value.begin(), views().value.end(), [&](const auto& v) { return starts_with(v.first, prefix); });
}

std::vector<std::string> views_with_prefix(const std::string& prefix) {
  std::lock_guard lock(views().mu);
  std::vector<std::string> out;
  for (const auto& [l, serial] : views().value)
    if (starts_with(l, prefix)) out.push_back(l);
  return out;
}

// None means that no zoom was ever set or that it was forgotten; page_loaded then leaves the
// view's zoom as it is.
std::optional<double> zoom_of(const std::string& cell) {
  std::lock_guard lock(zooms().mu);
  auto it = zooms().value.find(cell);
  if (it == zooms().value.end()) return std::nullopt;
  return it->second;
}

// Stores the factor as given; zoom_branch holds it to 0.25 to 5.0 before calling.
void set_zoom(const std::string& cell, double factor) {
  std::lock_guard lock(zooms().mu);
  zooms().value[cell] = factor;
}

void forget_zoom(const std::string& cell) {
  std::lock_guard lock(zooms().mu);
  zooms().value.erase(cell);
}

void forget_all_zoom() {
  std::lock_guard lock(zooms().mu);
  zooms().value.clear();
}

// Answers true when nothing was waiting for the label, false when older bounds were replaced.
bool store_pending_bounds(const std::string& label, const Bounds& b) {
  std::lock_guard lock(pending().mu);
  auto [it, inserted] = pending().value.insert_or_assign(label, b);
  return inserted;
}

// Taking the bounds also removes them, so the next store for the label answers true again.
std::optional<Bounds> take_pending_bounds(const std::string& label) {
  std::lock_guard lock(pending().mu);
  auto it = pending().value.find(label);
  if (it == pending().value.end()) return std::nullopt;
  Bounds b = it->second;
  pending().value.erase(it);
  return b;
}

// Splits the query without decoding percent escapes. "x:?a=1&b#f" gives ("a", "1") and ("b", "");
// only the first "=" of a piece separates, so "a=b=c" gives the value "b=c". An empty query still
// gives one pair of empty strings.
std::vector<std::pair<std::string, std::string>> query_pieces(std::string_view uri) {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = uri.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view query = uri.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  std::size_t start = 0;
  for (;;) {
    auto amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    auto eq = piece.find('=');
    if (eq == std::string_view::npos) out.emplace_back(std::string(piece), std::string());
    else out.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

// Reads a whole text as a number, or answers none. Infinity and NaN are accepted as words, so
// callers that need a usable value must test for finiteness themselves.
std::optional<double> read_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  double v;
  if (lower == "inf" || lower == "infinity") {
    v = std::numeric_limits<double>::infinity();
  } else if (lower == "nan") {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    // Digits with an optional fraction and exponent, nothing else (no hexadecimal forms).
    for (char c : lower)
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '+' || c == '-'))
        return std::nullopt;
    auto [end, ec] = std::from_chars(lower.data(), lower.data() + lower.size(), v, std::chars_format::general);
    // The whole text must be used up: "1.2.3" passes the character check but stops at the second
    // point and is refused here.
    if (end != lower.data() + lower.size()) return std::nullopt;
    // from_chars leaves `v` unset when the number is out of range, so a value is chosen here:
    // "1e999" gives infinity, "1e-999" gives zero.
    if (ec == std::errc::result_out_of_range) {
      // Too large is infinite, too small is zero.
      v = lower.find("e-") != std::string::npos ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  }
  return negative ? -v : v;
}

// False tells the caller to drop the navigation. For the two message schemes that is the normal
// outcome: the message has been handled, and the page must not leave its address for it.
bool navigation_allowed(AppHandle& app, const std::string& label, const std::string& uri) {
  std::string scheme = scheme_of(uri);
  if (scheme == "quorvale-zoom") {
    zoom_branch(app, label, uri);
    return false;
  }
  if (scheme == "quorvale-volume") {
    volume_branch(app, label, uri);
    return false;
  }
  // The application's own pages never load in a browser view.
  if (scheme == "quorvale") return false;
  return true;
}

// The volume script runs again for each loaded page because its hooks and flags live in the
// document's window. Without a level it only reports what the page has.
void page_loaded(AppHandle& app, const std::string& label) {
  app.host().browser_view_eval(label, volume_script(std::nullopt));
  auto prefix = cell_prefix_of(label);
  if (!prefix) return;
  if (auto factor = zoom_of(std::string(*prefix))) app.host().browser_view_set_zoom(label, *factor);
}

// "aé" is three bytes; cut to two, the cut would fall on the second byte of "é", so it moves back
// to 1 and gives "a". The answer points into `text`.
std::string_view cut_text(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return text.substr(0, cut);
}

void page_changed(AppHandle& app, const std::string& label, const PageState& state) {
  ojson payload = ojson::object();
  payload["webviewId"] = label;
  // A tab shows only their start.
  payload["url"] = cut_text(state.url, kMaxUrlBytes);
  payload["title"] = cut_text(state.title, kMaxTitleBytes);
  payload["canGoBack"] = state.can_go_back;
  payload["canGoForward"] = state.can_go_forward;
  payload["crashed"] = state.crashed;
  app.emit("browser-page", payload);
}

// `prefix` is the cell's name without "-tab-". Pages with media answer the change through
// volume_branch, so a "browser-volume" event can follow the application's own setting.
void apply_volume(AppHandle& app, const std::string& prefix, double level) {
  std::string script = volume_script(std::clamp(level, 0.0, 1.0));
  for (const auto& view : views_with_prefix(prefix + "-tab-")) app.host().browser_view_eval(view, script);
}

}  // namespace qv::browser
