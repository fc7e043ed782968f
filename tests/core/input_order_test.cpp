// The input-order guard over sequences of a view's events as GTK delivers them, and of the
// page's reports: what goes on to the engine, in which order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/input_order.hpp"

namespace qv::input_order {
namespace {

// One step: an event reaching the view ("k" key press, "u" key up, "p" button press, "r"
// release, "2" double press; at `time`, `down` the server's buttons if asked), "move", "leave",
// "settled", "seen" (keys, buttons of document `doc`), "commit", "expire", "answer" (the page
// answered the question asked at the last expire).
struct Step {
  std::string what;
  std::uint32_t time = 0;
  // Passed on only when the guard asks for it.
  unsigned down = 0;
  // Running totals, not increments. The cases count a press and its release as two buttons, but
  // neither key releases nor the extra double press: p, r, p, 2, r is reported as 4.
  std::uint64_t keys = 0, buttons = 0;
  std::string doc = "d1";
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  const char* handed;  // labels (what + time) in the order the engine gets them
  // Whether events must still be held back after the last step. Those are missing from handed.
  bool still_holding = false;
};

// Plays the steps against a fresh guard and returns the labels of the events handed on, separated
// by spaces. An event goes on either at once, when arrive says so, or later through take.
std::string run(const Case& c, bool& holding) {
  Guard g;
  std::vector<std::string> labels;
  std::string out;
  Guard::Sent asked;
  // The event's id is its index in labels, which leads back to the step it came from.
  auto hand = [&](const Event& e) { out += (out.empty() ? "" : " ") + labels[e.id]; };
  for (const Step& s : c.steps) {
    if (s.what == "move") g.pointer_moved();
    else if (s.what == "leave") g.pointer_left();
    else if (s.what == "settled") g.settled();
    else if (s.what == "seen") g.seen(s.doc, s.keys, s.buttons);
    else if (s.what == "commit") g.new_document();
    else if (s.what == "expire") {
      // What had been sent is noted before the bound expires, so a later answer vouches for that
      // much and not for events handed on afterwards.
      asked = g.sent();
      g.expire();
    } else if (s.what == "answer") g.caught_up(asked);
    else {
      Event e;
      // Read before the label is added, so it is the index the label is about to get.
      e.id = labels.size();
      e.time = s.time;
      e.button = 1;
      e.kind = s.what == "k"   ? Kind::KeyPress
               : s.what == "u" ? Kind::KeyRelease
               : s.what == "p" ? Kind::ButtonPress
               : s.what == "r" ? Kind::ButtonRelease
                               : Kind::ButtonRepeat;
      labels.push_back(s.what + std::to_string(s.time));
      std::optional<Buttons> down;
      // Stays empty when the guard does not ask, just as the guard would find it when no query was
      // made.
      if (g.wants_buttons_down(e)) down = s.down;
      if (g.arrive(e, down)) hand(e);
    }
    // Done after each step, since a pointer move, a report or an expiry can free held events as
    // well as a new arrival.
    for (const Event& e : g.take()) hand(e);
  }
  holding = g.holding();
  return out;
}

// Fills in the counts and the document and leaves time and down at zero, which a report does not
// use.
Step seen(std::uint64_t keys, std::uint64_t buttons, std::string doc = "d1") { return {"seen", 0, 0, keys, buttons, doc}; }

TEST(InputOrderGuard, HandsEventsOnInTheServersOrder) {
  // The times give the server's order, the list the order of arrival. In the grab case k10 arrives
  // with a button down and is held, even past settled. p8 then arrives with an earlier time and
  // goes first with r9, and the report of 2 buttons lets k10 and u11 follow.
  const std::vector<Case> cases = {
      {"typing with no pointer move goes on at once, unasked",
       {{"k", 10}, {"u", 11}, seen(1, 0), {"k", 12}, {"u", 13}},
       "k10 u11 k12 u13"},
      {"a key after a move while the server holds no button waits only for the queue to drain",
       {{"move", 5}, {"k", 10, 0}, {"u", 11}, {"settled"}},
       "k10 u11"},
      {"a press frozen by the window manager's grab comes after the key yet goes first",
       {{"move", 5}, {"k", 10, 1}, {"u", 11}, {"settled"}, {"p", 8}, {"r", 9}, seen(0, 2)},
       "p8 r9 k10 u11"},
      {"a click the server had first but queued behind the key's arrival goes first",
       {{"move", 5}, {"k", 10, 0}, {"p", 8}, {"r", 9}, {"settled"}, seen(0, 2)},
       "p8 r9 k10"},
      {"a key made before the click keeps its place before it",
       {{"k", 4}, {"u", 5}, {"move", 6}, {"k", 10, 1}, {"settled"}, {"p", 8}, seen(1, 0), {"r", 9}, seen(1, 2)},
       "k4 u5 p8 r9 k10"},
      {"a press that went to another window holds the key only until the bound",
       {{"move", 5}, {"k", 10, 1}, {"settled"}, {"k", 12}, {"expire"}},
       "k10 k12"},
      {"a double click keeps its presses together in the server's order",
       {{"move", 1}, {"k", 30, 1}, {"settled"}, {"p", 10}, {"r", 11}, {"p", 20}, {"2", 20}, {"r", 21}, seen(0, 4)},
       "p10 r11 p20 220 r21 k30"},
      {"after the pointer left the view, a button held elsewhere holds no key",
       {{"move", 5}, {"leave"}, {"k", 10, 1}, {"u", 11}},
       "k10 u11"},
      {"back over the view, a key waits again for a press on its way",
       {{"move", 5}, {"leave"}, {"move", 12}, {"k", 20, 1}, {"settled"}, {"p", 15}, {"r", 16}, seen(0, 2)},
       "p15 r16 k20"},
      {"the key after a move is asked about once: the next keys follow it",
       {{"move", 5}, {"k", 10, 0}, {"settled"}, seen(1, 0), {"k", 12}},
       "k10 k12"},
  };
  for (const Case& c : cases) {
    bool holding = false;
    EXPECT_EQ(run(c, holding), c.handed) << c.name;
    EXPECT_EQ(holding, c.still_holding) << c.name;
  }
}

TEST(InputOrderGuard, NeitherKindOvertakesTheOtherInsideTheEngine) {
  // Here the reported totals decide. After k1 and k2 a press at 3 needs a total of 2 keys: a
  // report of 1 leaves it held, a report of 2 frees it. Reports from a document that was left do
  // not count, however high, and repeating an old total says nothing about a newer key.
  const std::vector<Case> cases = {
      {"a click waits for the keys handed before it until the page has seen them",
       {{"k", 1}, {"k", 2}, {"p", 3}, {"r", 4}, seen(1, 0)},
       "k1 k2",
       true},
      {"then goes on",
       {{"k", 1}, {"k", 2}, {"p", 3}, {"r", 4}, seen(1, 0), seen(2, 0)},
       "k1 k2 p3 r4"},
      {"a key waits for a click the page has not seen, and what follows waits behind it",
       {{"p", 1}, {"r", 2}, {"k", 3}, {"p", 4}, seen(0, 1), seen(0, 2)},
       "p1 r2 k3",
       true},
      {"a page that never sees the press is asked at the bound, and the key goes on once it answers",
       {{"p", 1}, {"k", 3}, {"expire"}, {"k", 4}, {"answer"}},
       "p1 k3 k4"},
      {"the bound alone never lets the key pass a press the page has not had",
       {{"p", 1}, {"k", 3}, {"expire"}},
       "p1",
       true},
      {"a late report of the document left behind counts for nothing in the new one",
       {seen(3, 0, "old"), {"commit"}, {"k", 1}, seen(5, 0, "old"), {"p", 2}},
       "k1",
       true},
      {"the new document's counts start from nought",
       {seen(3, 0, "old"), {"commit"}, {"k", 1}, seen(1, 0, "new"), {"p", 2}},
       "k1 p2"},
      {"keys the page saw that the view never handed do not let a click pass one it did",
       {seen(2, 0), {"k", 1}, {"p", 2}, seen(2, 0)},
       "k1",
       true},
  };
  for (const Case& c : cases) {
    bool holding = false;
    EXPECT_EQ(run(c, holding), c.handed) << c.name;
    // Checked apart from the order, so a case ending with events held back differs from one where
    // they were lost.
    EXPECT_EQ(holding, c.still_holding) << c.name;
  }
}

}  // namespace
}  // namespace qv::input_order
