#include "lib/input_order.hpp"

#include <algorithm>

namespace qv::input_order {

namespace {

bool is_key(Kind k) { return k == Kind::KeyPress || k == Kind::KeyRelease; }

// The server's clock wraps after 49 days: compare by difference.
bool before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

Buttons bit(unsigned button) { return button >= 1 && button <= 32 ? 1u << (button - 1) : 0; }

}  // namespace

bool Guard::arrive(Event e, std::optional<Buttons> down) {
  // Events made by the program itself carry no time: they come where they arrive.
  if (e.time == 0) e.time = last_time_;
  else if (before(last_time_, e.time) || last_time_ == 0) last_time_ = e.time;

  if (e.kind == Kind::ButtonPress) {
    moved_ = false;
    down_ |= bit(e.button);
    due_ &= ~bit(e.button);
  } else if (e.kind == Kind::ButtonRelease) {
    moved_ = false;
    down_ &= ~bit(e.button);
  }
  if (e.kind == Kind::KeyPress && down) {
    moved_ = false;
    settling_ = true;
    due_ |= *down & ~down_;
  }

  if (held_.empty() && !settling_ && !due_ && !must_wait(e)) {
    count(e);
    return true;
  }
  auto at = std::find_if(held_.begin(), held_.end(), [&](const Event& h) { return before(e.time, h.time); });
  held_.insert(at, e);
  return false;
}

std::vector<Event> Guard::take() {
  std::vector<Event> out;
  while (!held_.empty()) {
    const Event& e = held_.front();
    // Only what the server had before the waiting key passes it.
    if (is_key(e.kind) && (settling_ || due_)) break;
    if (must_wait(e)) break;
    count(e);
    out.push_back(e);
    held_.pop_front();
  }
  return out;
}

bool Guard::must_wait(const Event& e) const {
  return is_key(e.kind) ? buttons_seen_ < buttons_sent_ : keys_seen_ < keys_sent_;
}

void Guard::count(const Event& e) {
  if (e.kind == Kind::KeyPress) ++keys_sent_;
  else if (e.kind == Kind::ButtonPress || e.kind == Kind::ButtonRelease) ++buttons_sent_;
}

bool Guard::seen(const std::string& doc, std::uint64_t keys, std::uint64_t buttons) {
  if (doc.empty() || doc == retired_) return false;
  if (doc != doc_) {
    // A document the view did not say it committed: its counts are its own from here.
    if (!doc_.empty()) retired_ = doc_;
    doc_ = doc;
    keys_seen_ = buttons_seen_ = 0;
  }
  const bool moved = keys > keys_seen_ || buttons > buttons_seen_;
  keys_seen_ = std::max(keys_seen_, keys);
  buttons_seen_ = std::max(buttons_seen_, buttons);
  // Keys the page saw that the view never handed (made by automation) say nothing about ours.
  keys_sent_ = std::max(keys_sent_, keys_seen_);
  buttons_sent_ = std::max(buttons_sent_, buttons_seen_);
  return moved;
}

void Guard::new_document() {
  if (!doc_.empty()) retired_ = doc_;
  doc_.clear();
  keys_sent_ = keys_seen_ = buttons_sent_ = buttons_seen_ = 0;
}

bool Guard::expire() {
  settling_ = false;
  due_ = 0;
  return !held_.empty() && must_wait(held_.front());
}

void Guard::caught_up(Sent mark) {
  keys_seen_ = std::max(keys_seen_, mark.keys);
  buttons_seen_ = std::max(buttons_seen_, mark.buttons);
}

}  // namespace qv::input_order
