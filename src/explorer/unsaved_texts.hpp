#pragma once
// The unsaved text of the files open in the windows' editors, kept in memory only (it may hold
// secrets) where the end of a window's page does not reach it: a page that starts again in its
// window, or a window that takes a workspace over from another, brings each text back into its
// tab. Keyed by workspace, root and file; owned by one window, let go when that window closes.
// It is also the one list of which files are unsaved in which window, a file whose text was past
// a limit included (its text then lives in its page alone).
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace qv::explorer {

class UnsavedTexts {
 public:
  // One text at most 16 MiB, all of them together at most 64 MiB, at most 256 files.
  static constexpr std::size_t kTextLimit = 16u << 20;
  static constexpr std::size_t kTotalLimit = 64u << 20;
  static constexpr std::size_t kFileLimit = 256;

  struct Key {
    std::string ws, root, rel;
    bool operator<(const Key& o) const { return std::tie(ws, root, rel) < std::tie(o.ws, o.root, o.rel); }
  };
  struct Text {
    Key key;
    std::string content;
    // The file's modification time when the tab's clean text was read; none for a file gone.
    std::optional<double> disk_mtime_ms;
  };

  // The first number of a page's calls: each page that starts gets a range above every earlier
  // page's, whatever the wall clock does meanwhile.
  std::uint64_t seq_base();

  // Keeps the text for `owner`. `seq` orders the calls of one window's pages: a call older than
  // the last one applied to the same file changes nothing (calls may arrive out of order). Answers
  // an error text, after letting go of the file's text, when the text is past a limit; the file
  // still counts as unsaved.
  std::optional<std::string> keep(const std::string& owner, Key key, std::string content,
                                  std::optional<double> disk_mtime_ms, std::uint64_t seq);
  // The file's text is saved, reverted or closed.
  void drop(const std::string& owner, const Key& key, std::uint64_t seq);
  // The texts `owner` holds.
  std::vector<Text> of(const std::string& owner) const;
  // The texts of workspace `ws` pass to the window `to` (a workspace lives in one window at a
  // time); answers how many. Calls of the window that had them change them no more; the new
  // owner's calls count from its own range.
  std::size_t hand_over(const std::string& ws, const std::string& to);
  // The window closed: its texts go.
  void forget_window(const std::string& owner);
  struct File {
    std::string owner;
    Key key;
    // False when the text was past a limit: the window's page alone holds it.
    bool kept;
  };
  // Every window's unsaved files, without their text.
  std::vector<File> files() const;

 private:
  struct Entry {
    std::string owner;
    std::uint64_t seq = 0;
    // None once dropped: the mark stays so that an older keep arriving late is refused.
    std::optional<std::string> content;
    std::optional<double> disk_mtime_ms;
    // Kept or refused and not dropped since.
    bool unsaved = false;
    // Handed to `owner`, whose page has not called for it yet: the former owner's calls are late.
    bool handed = false;
  };
  // Whether a call of `owner` with `seq` changes the entry.
  static bool applies(const Entry& e, const std::string& owner, std::uint64_t seq);
  void prune_marks();

  mutable std::mutex mu_;
  std::map<Key, Entry> entries_;
  std::size_t total_ = 0;
  std::size_t kept_ = 0;
  std::uint64_t pages_ = 0;
};

}  // namespace qv::explorer
