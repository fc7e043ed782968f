#pragma once
// The explorer's operations on a workspace root: listing, reading, writing with conflict
// detection, stat, create, rename, delete and duplicate. Each answers the JSON value of
// its command (the listing: its JSON text) and throws FsError with the command's error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::explorer {

using ojson = nlohmann::ordered_json;

inline constexpr std::size_t kListLimit = 5000;
inline constexpr std::uint64_t kTextLimit = 2097152;  // 2 MiB
inline constexpr std::size_t kBinarySniff = 8192;

std::string list_dir(const std::string& root, const std::string& rel);
ojson read_file(const std::string& root, const std::string& rel);
ojson write_file(const std::string& root, const std::string& rel, std::string_view content,
                 std::optional<double> expected_mtime_ms);
ojson stat_entry(const std::string& root, const std::string& rel);
ojson create_file(const std::string& root, const std::string& rel);
ojson create_dir(const std::string& root, const std::string& rel);
ojson rename_entry(const std::string& root, const std::string& rel, const std::string& new_name);
ojson delete_entry(const std::string& root, const std::string& rel);
ojson duplicate_entry(const std::string& root, const std::string& rel);

// "image", "video", "audio", or "" by the name's extension.
std::string media_kind(std::string_view name);
// Whether a new name passes the rename rules (after trimming white space).
bool valid_entry_name(std::string_view trimmed);
// `name` without Unicode white space at either end.
std::string trim_unicode_space(std::string_view name);
// The name of the first copy of `name` that equals no name in `taken` (ASCII case folded).
std::string copy_name(std::string_view name, const std::vector<std::string>& taken);

}  // namespace qv::explorer
