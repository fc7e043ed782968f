#pragma once
#include <webkit2/webkit2.h>

namespace qv::input_order {

// Keys and clicks reach the page in the order they were made. The engine hands key events to
// the page one at a time, each after the page has taken the one before, but pointer buttons
// through a queue of their own: when a frame took longer than the typing interval, a click on
// the next field overtook the keys still waiting and they landed there (and a key typed just
// after a click could reach the old field). The page tells how many keys and buttons it has
// seen; a button waits while keys sent before it are still on their way, a key while a button
// is, and each event after a waiting one waits behind it. Nothing waits more than a second
// after the page last took input. Main thread only.

// Puts the page's key count and the view's event handlers on `view`, whose pages `content`
// serves; call before any other button handler is connected to the view.
void attach(WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace qv::input_order
