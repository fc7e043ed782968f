#pragma once
// A small map of texts that holds at most a given number of entries and, past it, forgets the
// entry remembered longest ago. Browser views keep what they learnt of their local pages in it,
// so that no page can make a view remember without end, nor choose which entry goes next.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace qv::browser {

class RecentMap {
 public:
  explicit RecentMap(std::size_t capacity) : capacity_(capacity) {}

  // Sets `key` to `value` as the newest entry; past the capacity the oldest is forgotten.
  void remember(std::string key, std::string value);
  // The value of `key`, or null.
  const std::string* find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  std::size_t capacity_;
  std::deque<Entry> entries_;  // oldest first; a linear search is quick at the sizes used
};

}  // namespace qv::browser
