#pragma once
// Image, speech and music generation: one gateway call each, the result written as a file
// into the forge output folder.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forge/gateway.hpp"

namespace qv::forge {

struct ImageRequest {
  std::string api_key, model, prompt;
  std::vector<std::string> input_images;
  std::optional<std::string> aspect_ratio, image_size;
  std::string out_dir;
};
// Images written for one answer; the answer's further images are left out, so that a gateway
// cannot fill the disk with one answer.
inline constexpr std::size_t kMaxImagesPerAnswer = 16;
// POST /images; the paths written, in the order of the answer's images.
std::vector<std::string> generate_image(const Gateway& gw, const ImageRequest& req, const std::filesystem::path& app_data);

// POST /audio/speech; the path of the MP3 written.
std::string generate_tts(const Gateway& gw, const std::string& api_key, const std::string& model, const std::string& input,
                         const std::optional<std::string>& voice, const std::string& out_dir,
                         const std::filesystem::path& app_data);

// POST /chat/completions, read as server-sent events; the path of the audio file written.
std::string generate_music(const Gateway& gw, const std::string& api_key, const std::string& model,
                           const std::string& prompt, const std::string& out_dir, const std::filesystem::path& app_data);

// The audio pieces of a music stream, collected line by line as the chunks arrive.
class MusicStream {
 public:
  static constexpr std::size_t kMaxAudioText = 100'663'296;

  explicit MusicStream(std::size_t max_audio_text = kMaxAudioText) : max_(max_audio_text) {}

  // Takes one chunk; false once the end marker has been read (nothing more is wanted).
  // Fails with the stream's own error message or the size limit's text.
  bool feed(std::string_view chunk);

  const std::string& audio_text() const { return audio_; }
  // The first "format" text of the stream, when any.
  const std::optional<std::string>& format() const { return format_; }

 private:
  void line(std::string_view raw);

  std::size_t max_;
  std::string buffer_;
  std::string audio_;
  std::optional<std::string> format_;
  bool delta_ = false;
  bool done_ = false;
};

// The file extension for a music format sent by the gateway: the known audio formats
// (lower-case letters and digits, at most 8), else "mp3".
std::string music_extension(const std::optional<std::string>& format);

}  // namespace qv::forge
