#pragma once
// The studio's files in the application data folder: the media state document (media.json),
// one snapshot document per pinned studio (studios/<wsId>/snapshot.json) and the studio's
// media folder (studios/<wsId>/media) holding copies of the files its canvas shows.
// Documents are opaque texts, stored and given back byte for byte. Below the application
// data folder no link is ever followed, and every document is replaced through a temporary
// file and a rename. Failures throw fsx::FsError with the text the command answers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::studio {

// 1 to 128 ASCII letters, digits, "-" and "_": a workspace id that can only name a folder
// directly inside studios/.
bool valid_workspace_id(std::string_view id);

// The extension a copy of `source_path` keeps: what follows the last "." of its last
// component, ASCII letters lower-cased; "" when there is none (".env", "tool.", "Makefile",
// "..", or not valid UTF-8).
std::string copy_extension(std::string_view source_path);

void save_media_state(const std::filesystem::path& app_data, std::string_view data);
// nullopt when nothing was saved yet.
std::optional<std::string> load_media_state(const std::filesystem::path& app_data);

void save_snapshot(const std::filesystem::path& app_data, const std::string& ws_id, std::string_view data);
std::optional<std::string> load_snapshot(const std::filesystem::path& app_data, const std::string& ws_id);
// Removes the studio's folder with its snapshot and media; nothing there is no failure.
void delete_studio(const std::filesystem::path& app_data, const std::string& ws_id);

// Copies a regular file into the studio's media folder under a fresh name; answers the
// copy's path.
std::string copy_media(const std::filesystem::path& app_data, const std::string& ws_id, const std::string& source_path);
// Creates the studio's media folder when missing; answers its path.
std::string media_dir_path(const std::filesystem::path& app_data, const std::string& ws_id);

}  // namespace qv::studio
