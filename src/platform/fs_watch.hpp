#pragma once
// Change notifications for folders. A watcher delivers messages about entries that appear,
// disappear, change or move into a channel read by one consumer. On Linux one inotify
// instance serves every watcher of the process, with one kernel watch per folder.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/host_services.hpp"

namespace qv {

struct WatchMessage {
  enum class Kind {
    Create,  // an entry appeared
    Remove,  // an entry disappeared
    Modify,  // contents, size, times, attributes or permissions changed
    Rename,  // one side of a move: the old path and the new path come as two messages
    Access,  // never sent on Linux; consumers skip it
    Error,   // notifications were lost: the consumer must assume anything may have changed
  };
  Kind kind = Kind::Modify;
  // Absolute: the watched folder as handed to the watcher joined with the entry below it.
  std::vector<std::string> paths;
  std::string error;  // Kind::Error only
};

// A queue with one reader. It holds at most kCapacity messages: a sender that finds it full
// replaces what is queued by one error report, which costs the reader a full refresh
// instead of unbounded memory.
class WatchChannel {
 public:
  static constexpr std::size_t kCapacity = 65536;
  enum class Recv { Message, Timeout, Closed };

  void send(WatchMessage message);
  // No message is accepted afterwards; the reader sees Closed once the queue is empty.
  void close();
  // Takes the next message, waiting until `deadline` at most. A queued message is taken
  // even when the deadline has passed.
  Recv recv_until(WatchMessage& out, std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<WatchMessage> queue_;
  bool closed_ = false;
};

// One watch. Destroying it ends its kernel watches and closes its channel.
class FsWatcher {
 public:
  virtual ~FsWatcher() = default;
  // Watches the folder `dir` (absolute, links already resolved), with `recursive` every
  // folder below it too, including folders that appear or move in later. The folder itself
  // is watched before this returns; a deep tree is walked on a thread of its own, and when
  // that walk outlives the call, one error report follows its end, since changes in
  // folders it had not reached yet went unseen. Answers "" or the error text.
  virtual std::string watch(const std::string& dir, bool recursive) = 0;
};

// A watcher delivering into `channel`, or the error text when none can be made.
Result<std::unique_ptr<FsWatcher>> make_fs_watcher(std::shared_ptr<WatchChannel> channel);

}  // namespace qv
