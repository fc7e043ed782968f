#pragma once
// The request files that coding agents leave in <base>/.quorvale/forge/requests, handed
// over one per call.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::forge {

// Requests larger than this are refused (moved aside as failed).
inline constexpr std::size_t kMaxRequestBytes = 1 << 20;

// Looks in `dirs` in order, then `home`, then `app_data`, and takes the first request file
// (by name) of the first base folder that has one it can claim. A request is claimed by a
// rename to a hidden name in its own folder, read, and removed; one that cannot be read or
// is not UTF-8 is moved into the sibling folder "failed" and reported once. Answers {dir, id,
// content}, or null when there is none. Nothing below the base folder is followed through a
// link or written through one, and only regular files are taken.
nlohmann::ordered_json take_agent_request(const std::vector<std::string>& dirs, const std::filesystem::path& home,
                                          const std::filesystem::path& app_data);

}  // namespace qv::forge
