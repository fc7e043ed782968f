#pragma once
// What a local page may read, as a plain comparison of real paths: no file system, no engine.
#include <string>
#include <string_view>

namespace qv {

// What a local page may read: the files of the real folder `root` and of the folders below
// it (none when `root` is empty). Paths are resolved (symbolic links, "..") before they are
// compared, and only regular files are served.
struct LocalScope {
  std::string root;
};

// Whether the real path `real` lies in `scope`.
bool in_local_scope(const LocalScope& scope, std::string_view real);

}  // namespace qv
