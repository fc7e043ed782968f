#pragma once
// Which of a view's key and button events go on to the engine now and which wait, so that the
// page gets them in the order the X server had them. Two things reorder them on the way:
//  - a window manager's passive button grab freezes the pointer at a press until it lets the
//    press through, while keys keep flowing: a key typed just after a click reaches the view
//    before the click's press, though the server's time says it came after;
//  - the engine hands keys to the page one at a time, each after the page has taken the one
//    before, but buttons through a queue of their own, so either can overtake the other.
// The first is met by asking the server, for a key after pointer motion, which buttons it holds
// down: one the view has no press of is frozen on its way, and the key waits for it. Held events
// go on sorted by their server time. The second by the page's counts of the keys and buttons
// its document has seen: a button waits while keys handed before it are unseen, a key while a
// button is. No GTK here; `framework/input_order.cpp` feeds it the view's events.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace qv::input_order {

enum class Kind : std::uint8_t {
  KeyPress,
  KeyRelease,
  ButtonPress,
  ButtonRelease,
  ButtonRepeat,  // a double or triple press: the engine's second look at a press it has
};

struct Event {
  std::uint64_t id = 0;    // the caller's handle
  Kind kind = Kind::KeyPress;
  std::uint32_t time = 0;  // the X server's time in ms; 0 when unknown
  unsigned button = 0;     // 1..5 for buttons
};

// Bit b-1 for button b.
using Buttons = unsigned;

class Guard {
 public:
  // The pointer moved over (or into) the view.
  void pointer_moved() { moved_ = true; }
  // The pointer left the view: a button the server holds from here on was pressed elsewhere.
  void pointer_left() { moved_ = false; }

  // Whether the caller must ask the server which buttons it holds down before offering `e`.
  bool wants_buttons_down(const Event& e) const { return e.kind == Kind::KeyPress && moved_; }

  // `e` reached the view; `down` is the server's answer when `wants_buttons_down` asked for it.
  // True: `e` goes on now and is counted as handed. False: it is held until `take` gives it.
  bool arrive(Event e, std::optional<Buttons> down = {});

  // The caller has taken every event that reached it before it asked the server.
  void settled() { settling_ = false; }

  // The held events that may go on now, in the server's order; each is counted as handed.
  std::vector<Event> take();

  bool holding() const { return !held_.empty(); }
  // Whether the caller still owes `settled`.
  bool settling() const { return settling_; }

  // The page's counts for its document `doc`. Answers whether the page took anything new.
  bool seen(const std::string& doc, std::uint64_t keys, std::uint64_t buttons);

  // The view committed a new document: the counts start again, and the old document's
  // late reports are ignored.
  void new_document();

  // The wait's bound passed: a press the server held down and never sent will not come (it went
  // to another window). Answers whether the held events now wait only for the page's counts; the
  // caller then asks the page to answer once it has taken what was sent (`sent`, `caught_up`).
  bool expire();

  struct Sent {
    std::uint64_t keys = 0, buttons = 0;
  };
  Sent sent() const { return {keys_sent_, buttons_sent_}; }
  // The page answered after taking everything handed up to `mark`, seen by it or not (a key an
  // input method took whole, a click on a control that gets no pointer events).
  void caught_up(Sent mark);

 private:
  bool must_wait(const Event& e) const;
  void count(const Event& e);

  std::deque<Event> held_;  // sorted by time, ties in arrival order
  bool moved_ = false;
  bool settling_ = false;
  Buttons down_ = 0;  // pressed over the view and not yet released
  Buttons due_ = 0;   // held down by the server, press not yet at the view
  std::uint32_t last_time_ = 0;
  std::uint64_t keys_sent_ = 0, keys_seen_ = 0;
  std::uint64_t buttons_sent_ = 0, buttons_seen_ = 0;
  std::string doc_, retired_;
};

}  // namespace qv::input_order
