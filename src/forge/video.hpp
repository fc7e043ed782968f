#pragma once
// Video jobs at the gateway: submit one, ask for its state, download a finished video.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "forge/gateway.hpp"

namespace qv::forge {

struct VideoRequest {
  std::string api_key, model, prompt;
  std::vector<std::string> frame_image_paths, frame_types;
  std::optional<std::uint32_t> duration;
  std::optional<std::string> resolution, aspect_ratio;
  std::optional<bool> generate_audio;
  std::optional<std::int64_t> seed;
};

// POST /videos; the job id.
std::string submit_video(const Gateway& gw, const VideoRequest& req);
// GET /videos/<id>; the VideoStatus record.
ojson poll_video(const Gateway& gw, const std::string& api_key, const std::string& job_id);
// GET /videos/<id>/content?index=<n>; the path of the MP4 written.
std::string download_video(const Gateway& gw, const std::string& api_key, const std::string& job_id, std::uint32_t index,
                           const std::string& out_dir, const std::filesystem::path& app_data);

}  // namespace qv::forge
