#include "explorer/unsaved_texts.hpp"

#include <algorithm>

namespace qv::explorer {

// A page's calls count from its base; 2^32 calls each, 2^21 pages within a safe integer of the page.
std::uint64_t UnsavedTexts::seq_base() {
  std::lock_guard lock(mu_);
  return ++pages_ << 32;
}

bool UnsavedTexts::applies(const Entry& e, const std::string& owner, std::uint64_t seq) {
  if (e.owner == owner) return seq > e.seq;
  // A text (or a mark) handed to another window stays with it; only a late call of its old page
  // comes here. A drop's mark of another window gives way.
  return !e.handed && !e.content && !e.unsaved;
}

std::optional<std::string> UnsavedTexts::keep(const std::string& owner, Key key, std::string content,
                                               std::optional<double> disk_mtime_ms, std::uint64_t seq) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it != entries_.end() && !applies(it->second, owner, seq)) return std::nullopt;
  const bool fits_one = content.size() <= kTextLimit;
  const std::size_t others = total_ - (it != entries_.end() && it->second.content ? it->second.content->size() : 0);
  const bool fits_all = others + content.size() <= kTotalLimit;
  const bool fits_count = kept_ - (it != entries_.end() && it->second.content ? 1 : 0) < kFileLimit;
  if (it == entries_.end()) it = entries_.emplace(std::move(key), Entry{}).first;
  Entry& e = it->second;
  if (e.content) {
    total_ -= e.content->size();
    --kept_;
  }
  e.owner = owner;
  e.seq = seq;
  e.unsaved = true;
  e.handed = false;
  if (!fits_one || !fits_all || !fits_count) {
    // An older text of the file would come back as if it were the latest: none is kept.
    e.content.reset();
    prune_marks();
    if (!fits_one) return "the unsaved text is larger than 16 MiB and is not kept";
    if (!fits_all) return "the unsaved texts together would pass 64 MiB; this one is not kept";
    return "more than 256 files hold unsaved text; this one is not kept";
  }
  total_ += content.size();
  ++kept_;
  e.content = std::move(content);
  e.disk_mtime_ms = disk_mtime_ms;
  return std::nullopt;
}

void UnsavedTexts::drop(const std::string& owner, const Key& key, std::uint64_t seq) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    it = entries_.emplace(key, Entry{owner, seq, std::nullopt, std::nullopt, false, false}).first;
    prune_marks();
    return;
  }
  Entry& e = it->second;
  if (!applies(e, owner, seq)) return;
  if (e.content) {
    total_ -= e.content->size();
    --kept_;
    e.content.reset();
  }
  e.seq = seq;
  e.owner = owner;
  e.unsaved = false;
  e.handed = false;
  prune_marks();
}

std::vector<UnsavedTexts::Text> UnsavedTexts::of(const std::string& owner) const {
  std::lock_guard lock(mu_);
  std::vector<Text> out;
  for (const auto& [key, e] : entries_)
    if (e.content && e.owner == owner) out.push_back(Text{key, *e.content, e.disk_mtime_ms});
  return out;
}

std::size_t UnsavedTexts::hand_over(const std::string& ws, const std::string& to) {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (auto& [key, e] : entries_) {
    if (key.ws != ws) continue;
    e.owner = to;
    e.seq = 0;
    e.handed = true;
    n += e.content ? 1 : 0;
  }
  return n;
}

void UnsavedTexts::forget_window(const std::string& owner) {
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner != owner) {
      ++it;
      continue;
    }
    if (it->second.content) {
      total_ -= it->second.content->size();
      --kept_;
    }
    it = entries_.erase(it);
  }
}

std::vector<UnsavedTexts::File> UnsavedTexts::files() const {
  std::lock_guard lock(mu_);
  std::vector<File> out;
  for (const auto& [key, e] : entries_)
    if (e.unsaved) out.push_back(File{e.owner, key, e.content.has_value()});
  return out;
}

// Marks of dropped texts are a few names each; past four times the file limit the oldest go.
void UnsavedTexts::prune_marks() {
  std::vector<std::pair<std::uint64_t, Key>> order;
  for (const auto& [key, e] : entries_)
    if (!e.content && !e.unsaved) order.emplace_back(e.seq, key);
  if (order.size() <= 4 * kFileLimit) return;
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < order.size() - 2 * kFileLimit; ++i) entries_.erase(order[i].second);
}

}  // namespace qv::explorer
