#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace qv::quiet_caret {

// A terminal draws its own cursor over an input field nobody sees, but the engine still blinks
// that field's caret, and each blink redraws the page and keeps the window's display timer
// running for a good many frames: with one terminal focused, most of what an idle window
// spends. While the page of some window says a terminal's input field holds its focus, the
// toolkit's caret blink is slowed to a standstill; the user's own setting is back as soon as
// no page says so. Main thread only.

// Registers the page's message channel on `content` for the window `label`.
void attach(WebKitUserContentManager* content, const std::string& label);

// The page of `label` says whether a terminal's input field holds its focus.
void set(const std::string& label, bool quiet);

// The page of `label` went away (reloaded, or its window closed).
void forget(const std::string& label);

// Whether the caret blink is currently slowed, for tests.
bool active();

}  // namespace qv::quiet_caret
