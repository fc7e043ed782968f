/*
 * Checks which command keys the access list grants, to which window names and for which origin,
 * and how a refusal is worded.
 */
#include <gtest/gtest.h>

#include <set>

#include "lib/acl.hpp"

namespace qv {
namespace {

TEST(Acl, GrantsTheListedKeysToMainAndDetachedWindowsOfTheAppOrigin) {
  // Equal counts for the list and for the set built from it mean that no key is listed twice.
  EXPECT_EQ(acl_keys().size(), 112u);
  EXPECT_EQ(std::set<std::string>(acl_keys().begin(), acl_keys().end()).size(), 112u);
  EXPECT_EQ(acl_grants("plugin:window|is_maximized").size(), 2u);
  EXPECT_EQ(acl_grants("plugin:window|minimize").size(), 1u);

  // "main" has to match whole and in lower case, while a detached window needs only the prefix
  // "quorvale-", with nothing required after it. Keys are compared exactly, down to letter case
  // and a trailing space.
  struct Case {
    const char* key;
    const char* window;
    bool app_origin;
    bool allowed;
  } cases[] = {
      {"plugin:window|minimize", "main", true, true},
      {"plugin:window|minimize", "quorvale-1712345678901", true, true},
      {"plugin:window|minimize", "quorvale-", true, true},
      {"plugin:window|is_maximized", "quorvale-5", true, true},
      {"plugin:webview|create_webview_window", "main", true, true},
      {"plugin:shell|execute", "main", true, true},  // granted; the plugin refuses every program
      {"plugin:window|minimize", "quorvale", true, false},
      {"plugin:window|minimize", "settings", true, false},
      {"plugin:window|minimize", "mainx", true, false},
      {"plugin:window|minimize", "Main", true, false},
      {"plugin:window|minimize", "main", false, false},  // a page of another origin
      {"plugin:window|set_size", "main", true, false},
      {"plugin:window|hide", "main", true, false},
      {"plugin:window|minimize ", "main", true, false},
      {"plugin:Window|minimize", "main", true, false},
      {"create_pty", "main", true, false},  // application commands never pass through the list
  };
  // The streamed key and window identify the failing case, since all cases share one source line.
  for (const auto& c : cases)
    EXPECT_EQ(acl_allows(c.key, c.window, c.window, c.app_origin), c.allowed) << c.key << " from " << c.window;
  EXPECT_EQ(acl_refusal("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
}

}  // namespace
}  // namespace qv
