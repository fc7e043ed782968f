#pragma once
#include <string>

#include "lib/page_origin.hpp"

namespace qv {

// The bridge initialisation script of one application view: its request channel, its
// event delivery, local-file addresses under `local_files_base` (the loopback file server's
// base address, token included), and the plugins' page scripts.
std::string bridge_init_script(const std::string& invoke_key, const std::string& window_label,
                               const std::string& local_files_base);

inline constexpr const char* kIpcPathPrefix = "/__ipc__/";
inline constexpr const char* kInvokeKeyHeader = "Quorvale-Invoke-Key";

}  // namespace qv
