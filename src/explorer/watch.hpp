#pragma once
// Watches that tell the front end about changes on disk. An explorer watch covers a
// workspace root and every folder below it and sends "explorer-fs-change" batches; a file
// watch covers one file (its folder alone) and sends "file-watch-change". Each live watch
// owns one folder watcher and one emitter thread that debounces the watcher's messages.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_watch.hpp"

namespace qv {
class AppHandle;
}

namespace qv::explorer {

// Path pieces that keep a changed path out of the explorer's batches.
inline constexpr std::string_view kWatchIgnoredNames[] = {".git",  "dist",   ".next",       ".venv",       "target",
                                                          "build", ".cache", "__pycache__", "node_modules"};
inline constexpr std::size_t kMaxBatchPaths = 256;
inline constexpr auto kBatchQuiet = std::chrono::milliseconds(300);
inline constexpr auto kBatchMax = std::chrono::seconds(2);
inline constexpr auto kFileQuiet = std::chrono::milliseconds(150);
inline constexpr auto kIdleWait = std::chrono::hours(1);

// Starts the explorer watch of `root` (nothing when one runs for its key). Answers the root
// key: the canonical root as text. Throws the command's error text.
std::string watch_start(AppHandle& app, const std::string& root);
// Ends the watch of `root`'s key; a root that no longer resolves is taken as the key itself.
void watch_stop(const std::string& root);
// Starts the watch of one file, keyed by `path` exactly. Answers whether it started one.
bool file_watch_start(AppHandle& app, const std::string& path);
void file_watch_stop(const std::string& path);
// Ends every watch and waits until no emitter touches the application any more.
void stop_all_watches();

// The relative path of `path` below `canonical_root` as the explorer reports it, or "" when
// it lies outside the root, is the root itself, or has a piece in kWatchIgnoredNames.
std::string reported_rel(const std::string& path, const std::string& canonical_root);

// The emitters' loops, run until their channel closes.
void run_explorer_emitter(WatchChannel& channel, const std::string& canonical_root, const std::string& key,
                          AppHandle& app);
void run_file_emitter(WatchChannel& channel, const std::string& file_name, const std::string& path_text,
                      AppHandle& app);

}  // namespace qv::explorer
