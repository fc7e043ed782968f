#pragma once
#include <webkit2/webkit2.h>

namespace qv::input_order {

// Keys and clicks reach the page in the order the X server had them (see lib/input_order.hpp
// for what reorders them and how the guard restores the order). Main thread only.

// Puts the page's input counts and the view's event handlers on `view`, whose pages `content`
// serves; call before any other button handler is connected to the view.
void attach(WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace qv::input_order
