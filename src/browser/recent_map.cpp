/*
 * Orders entries by when they were last set, while lookups leave that order untouched.
 */
#include "browser/recent_map.hpp"

#include <algorithm>
#include <utility>

namespace qv::browser {

void RecentMap::remember(std::string key, std::string value) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it != entries_.end()) entries_.erase(it);
  entries_.push_back(Entry{std::move(key), std::move(value)});
  while (entries_.size() > capacity_) entries_.pop_front();
}

// The pointer leads into the deque, so a later remember can leave it dangling.
const std::string* RecentMap::find(std::string_view key) const {
  for (const Entry& e : entries_)
    if (e.key == key) return &e.value;
  return nullptr;
}

}  // namespace qv::browser
