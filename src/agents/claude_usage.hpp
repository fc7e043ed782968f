#pragma once
// Claude subscription usage: the OAuth token from the agent's own credentials file, sent to the
// vendor's usage endpoint, answered as {"fiveHour","fiveHourResetsAt","sevenDay","sevenDayResetsAt"}.
#include <filesystem>
#include <string>

#include "agents/codex_usage.hpp"
#include "platform/http.hpp"

namespace qv::agents {

// The vendor's API host; the usage endpoint is "/api/oauth/usage" on it.
inline constexpr const char* kClaudeApiBaseUrl = "https://api.anthropic.com";

// "401 Unauthorized", or "599 <unknown status code>".
std::string status_with_reason(long status);

// One read-out: the credentials under `home`, then the endpoint below `base_url` through the
// client that `client` gives (asked for only once the credentials are usable).
UsageResult fetch_claude_usage(const std::filesystem::path& home, const http::Client& (*client)(), const std::string& base_url);

}  // namespace qv::agents
