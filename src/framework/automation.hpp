#pragma once
// Test builds only: lets WebKitWebDriver drive the application's windows, and offers the
// end-to-end suite a few hooks under the app scheme's test path.
#ifdef QUORVALE_TEST_BUILD
#include <memory>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace qv {
class GuiApp;
struct AppWindow;
namespace automation {

// The name the automation session reports; WebDriver's browserName must equal it.
inline constexpr const char* kBrowserName = "quorvale";

// Requests under this path (with the invoke key, from an application page) reach the hooks.
inline constexpr const char* kTestPathPrefix = "/__test__/";

// True when the process was started by a WebDriver (it sets the inspector server).
bool active();
void install(GuiApp& app);

// Hooks:
//   emit          {event, count}: one background thread emits `count` events {seq: i}
//   foreign-view  {url}: a web view in a web context of its own, over the main window
//   echo-bytes    answers the request body as raw bytes
//   context-menus the engine menus asked for since the last call: {window, items}, items
//                 being what was left of the menu (none: no menu was shown)
//   end-page      answers, then ends the caller's web process
//   tooltip       {engine, shown}: whether the engine gave the caller's view a tooltip (from a
//                 title), and whether the view would show one at the pointer now
// The context menu the engine asked for on `window`'s page, with the items it kept.
void note_context_menu(const std::string& window, const std::vector<std::string>& items);

void handle_test_request(GuiApp& app, AppWindow& caller, const std::string& name, const std::string& raw_body,
                         std::shared_ptr<Responder> responder);

}  // namespace automation
}  // namespace qv

#endif
