#pragma once
#include <string>

#include "lib/page_origin.hpp"

namespace qv {

// The bridge initialisation script of one application view: its request channel, its
// event delivery, and the plugins' page scripts.
std::string bridge_init_script(const std::string& invoke_key, const std::string& window_label);

inline constexpr const char* kIpcPathPrefix = "/__ipc__/";
inline constexpr const char* kLocalFileScheme = "qvfile";
inline constexpr const char* kInvokeKeyHeader = "Quorvale-Invoke-Key";

}  // namespace qv
