#pragma once
// Where the forge's results go and how their files are made, and reference images read
// into data: addresses.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::forge {

// The output folder for `out_dir`: trimmed; any ".." fails with "Invalid output directory";
// empty gives <app data>/forge; "%APPDATA%" and "%USERPROFILE%" are expanded from the
// environment, and a "%" left over gives the default folder. Creates nothing.
std::filesystem::path resolve_output_dir(std::string_view out_dir, const std::filesystem::path& app_data);

// Whole milliseconds since 1970 (0 for a clock set before 1970).
std::uint64_t unix_now_millis();

// The file as "data:<type>;base64,<bytes>" for png, jpg, jpeg, gif and webp files of at
// most 32 MiB; fails with the reference-image texts.
std::string image_data_url(const std::string& path);

// Creates `dir` (with its parents) and writes `bytes` to a new file "<stem>.<ext>" in it.
// The file is created exclusively: an existing name, or a link planted under it, is never
// written through; the next free name "<stem>-2.<ext>", "<stem>-3.<ext>"… is taken instead.
// Answers the path written (relative when `dir` is).
std::string write_output_file(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                              std::string_view bytes);
// The same with the bytes of the file behind `source`, from its start.
std::string write_output_file(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                              int source);

// A path as text for an answer.
std::string path_text(const std::filesystem::path& p);

}  // namespace qv::forge
