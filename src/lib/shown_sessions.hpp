#pragma once
// The sessions each window's page shows a view of, as the pages tell it. The output of a
// session no page shows may wait a little on its way (see EventOutbox). A page that has not
// told yet (one just loaded, or one that never does) may show any session: while there is one,
// every session counts as shown.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qv {

class ShownSessions {
 public:
  // Answers whether a session is shown now that no window showed before.
  bool set(const std::string& window, std::vector<std::string> ids) {
    std::lock_guard lock(mu_);
    untold_.erase(window);
    std::set<std::string>& mine = by_window_[window];
    std::set<std::string> next(ids.begin(), ids.end());
    bool newly = false;
    for (const auto& id : next)
      if (!mine.count(id) && !shows_locked(id)) newly = true;
    mine = std::move(next);
    return newly;
  }
  // The window's page was loaded anew: it shows what it likes until it tells.
  void page_started(const std::string& window) {
    std::lock_guard lock(mu_);
    by_window_.erase(window);
    untold_.insert(window);
  }
  void forget(const std::string& window) {
    std::lock_guard lock(mu_);
    by_window_.erase(window);
    untold_.erase(window);
  }
  bool shows(const std::string& id) const {
    std::lock_guard lock(mu_);
    return shows_locked(id);
  }

 private:
  bool shows_locked(const std::string& id) const {
    if (!untold_.empty()) return true;
    for (const auto& [window, ids] : by_window_)
      if (ids.count(id)) return true;
    return false;
  }
  mutable std::mutex mu_;
  std::map<std::string, std::set<std::string>> by_window_;
  std::set<std::string> untold_;
};

}  // namespace qv
