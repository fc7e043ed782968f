#pragma once
// Test builds only: lets WebKitWebDriver drive the main window.
#ifdef QUORVALE_TEST_BUILD

namespace qv {
class GuiApp;
namespace automation {

// The name the automation session reports; WebDriver's browserName must equal it.
inline constexpr const char* kBrowserName = "quorvale";

// True when the process was started by a WebDriver (it sets the inspector server).
bool active();
void install(GuiApp& app);

}  // namespace automation
}  // namespace qv

#endif
