/*
 * Decides whether a framework command may run for a given window and page. A table of granted
 * commands by group is flattened once into a sorted key list, and a key found there gets grants
 * that name the window labels it holds for. acl_allows walks those grants, checks the page's
 * origin and matches the labels as glob patterns. A key outside the table has no grants and is
 * therefore refused. Nothing changes after the list is built.
 */
#include "lib/acl.hpp"

#include <algorithm>
#include <map>

namespace qv {

namespace {

// Granted commands by group, as the capability definitions compile them.
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app", {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
             "version"}},
    {"clipboard-manager", {"read_text", "write_text"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"execute", "open"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "set_webview_focus",
                 "webview_position", "webview_size"}},
    {"window", {"available_monitors", "close", "create", "current_monitor", "cursor_position", "destroy",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize",
                "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "set_focus",
                "set_fullscreen", "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize"}},
};

// Sorted here because acl_grants finds keys by binary search; the table itself may then be edited
// in any order.
std::vector<std::string> build_keys() {
  std::vector<std::string> keys;
  for (const auto& [group, cmds] : kGranted)
    for (const auto& c : cmds) keys.push_back("plugin:" + group + "|" + c);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Local pages only, in the window "main" or one whose label begins with "quorvale-". A window
// labelled "tools" would match neither pattern, and acl_allows would refuse all its commands.
Grant standard_grant() { return Grant{true, {"quorvale-*", "main"}, {}}; }

}  // namespace

// Built on the first call and kept for the life of the process, so the reference stays valid.
const std::vector<std::string>& acl_keys() {
  static const std::vector<std::string> keys = build_keys();
  return keys;
}

// Duplicate grants change nothing for acl_allows, which stops at the first match; they show only
// to callers that look at the list itself.
std::vector<Grant> acl_grants(std::string_view key) {
  const auto& keys = acl_keys();
  if (!std::binary_search(keys.begin(), keys.end(), key)) return {};
  // is_maximized is granted both by the default window set and on its own.
  if (key == "plugin:window|is_maximized") return {standard_grant(), standard_grant()};
  return {standard_grant()};
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking on the last "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  // Take "a*b" against "abcb": the star first stands for nothing and b matches, but the pattern is
  // then used up at "c". The search returns to the star, lets it swallow "b", then "c", and
  // matches the last b.
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Only the latest star is retried, letting it take one character more each time; an earlier
      // star never needs another try, as the later one can absorb any difference.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover stars were skipped as matching nothing; any other leftover means the label was too
  // short.
  return p == pattern.size();
}

bool acl_allows(std::string_view key, std::string_view window_label, std::string_view webview_label,
                bool from_app_origin) {
  for (const Grant& g : acl_grants(key)) {
    // A local grant counts for nothing when the page comes from elsewhere, whatever its window is
    // called. After that, one matching web view or window label is enough.
    if (g.local && !from_app_origin) continue;
    for (const auto& w : g.webviews)
      if (label_matches(w, webview_label)) return true;
    for (const auto& w : g.windows)
      if (label_matches(w, window_label)) return true;
  }
  return false;
}

}  // namespace qv
