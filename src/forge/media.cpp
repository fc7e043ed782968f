/*
 * Turns a prompt or a text into image, speech or music files through one gateway call each. The
 * three generators share a path: check key and text, build a JSON body, send it, and only once
 * there is a result resolve the output folder and write under a name stamped with the current
 * milliseconds. They differ in how the answer travels: images arrive as one JSON document, speech
 * goes through a temporary file, and music is gathered from an event stream by MusicStream and
 * decoded at the end. Failures leave as exceptions carrying the text to show.
 */
#include "forge/media.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <optional>

#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"
#include "forge/output.hpp"
#include "vault/codec.hpp"
#include "vault/entries.hpp"

namespace qv::forge {

namespace fs = std::filesystem;

namespace {

// Bytes of answer memory held for each byte of an answer, by what the call builds from it.
constexpr std::uint32_t kImageHoldPerByte = 3;
constexpr std::uint32_t kMusicHoldPerByte = 2;

const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Parameters after a semicolon are cut off, so "image/jpeg; q=1" gives "jpg". The comparison is
// case-sensitive, and an absent or unknown type falls back to "png", so the gateway's text never
// becomes part of a file name.
std::string image_extension(const json* media_type) {
  if (!media_type || !media_type->is_string()) return "png";
  const std::string& full = media_type->get_ref<const std::string&>();
  std::string type = vault::trim_unicode(std::string_view(full).substr(0, full.find(';')));
  if (type == "image/png") return "png";
  if (type == "image/jpeg" || type == "image/jpg") return "jpg";
  if (type == "image/gif") return "gif";
  if (type == "image/webp") return "webp";
  if (type == "image/svg+xml") return "svg";
  return "png";
}

// Borrows the bytes without copying; the vector must outlive the view.
std::string_view as_view(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string join_paths(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

// ---- images -----------------------------------------------------------------------------

std::vector<std::string> generate_image(const Gateway& gw, const ImageRequest& req, const fs::path& app_data) {
  Call call;
  call.key = checked_key(req.api_key);
  // Trimming serves the check only; the prompt itself is sent as it was given.
  if (vault::trim_unicode(req.prompt).empty()) fail("Prompt is empty");

  json body = json::object();
  body["model"] = req.model;
  body["prompt"] = req.prompt;
  if (!req.input_images.empty()) {
    json refs = json::array();
    // The references are loaded before the request goes out, in the caller's order.
    for (const auto& path : req.input_images)
      refs.push_back({{"image_url", {{"url", image_data_url(path)}}}, {"type", "image_url"}});
    body["input_references"] = std::move(refs);
  }
  // A blank ratio or size is left out of the body rather than sent as an empty text.
  if (req.aspect_ratio) {
    if (auto v = vault::trim_unicode(*req.aspect_ratio); !v.empty()) body["aspect_ratio"] = v;
  }
  if (req.image_size) {
    if (auto v = vault::trim_unicode(*req.image_size); !v.empty()) body["size"] = v;
  }

  call.method = "POST";
  call.path = "/images";
  // Only the address is stored, so `body` must stay alive and unchanged until send returns.
  call.body = &body;
  call.max_body = kMaxImageAnswer;
  // The body, its parse (the parser's buffer and the text it keeps) and one decoded image.
  call.hold_per_byte = kImageHoldPerByte;
  http::Response response;
  try {
    response = send(gw, call);
  } catch (const Refusal& r) {
    // The gateway's refusals name the model; the transport's own texts stay as they are.
    fail(req.model + ": " + r.what());
  }
  json answer = parse_body(response);
  response.body = std::string();  // its room stays held for the decoding below
  const json* data = member(answer, "data");
  if (!data || !data->is_array() || data->empty()) fail(req.model + " returned no image");

  fs::path dir = resolve_output_dir(req.out_dir, app_data);
  // One stamp serves the whole answer, and the item's index keeps the names apart. Skipped items
  // leave gaps: if item 0 has no image text, the first file ends in "-1".
  const std::string stamp = std::to_string(unix_now_millis());
  std::vector<std::string> written;
  // The cap counts files written, not items seen, so items without image text do not use it up.
  for (std::size_t i = 0; i < data->size() && written.size() < kMaxImagesPerAnswer; ++i) {
    const json& item = (*data)[i];
    const json* b64 = member(item, "b64_json");
    if (!b64 || !b64->is_string()) continue;
    auto decoded = vault::base64_decode(vault::trim_unicode(b64->get_ref<const std::string&>()));
    // Images written earlier stay on disk when a later one fails, so the error names their paths;
    // otherwise the caller would not learn of them.
    if (auto* msg = std::get_if<std::string>(&decoded)) {
      std::string text = "could not decode the returned image: " + *msg;
      if (!written.empty()) text += " (already written: " + join_paths(written) + ")";
      fail(text);
    }
    try {
      written.push_back(write_output_file(dir, "forge-image-" + stamp + "-" + std::to_string(i),
                                          image_extension(member(item, "media_type")),
                                          as_view(std::get<std::vector<unsigned char>>(decoded))));
    } catch (const Failure& f) {
      // With nothing written there is nothing to add, and the original exception goes on
      // unchanged.
      if (written.empty()) throw;
      fail(std::string(f.what()) + " (already written: " + join_paths(written) + ")");
    }
  }
  // Reached when the answer had items but none carried a `b64_json` text.
  if (written.empty()) fail("Image response contained no decodable data");
  return written;
}

// ---- speech -----------------------------------------------------------------------------

std::string generate_tts(const Gateway& gw, const std::string& api_key, const std::string& model, const std::string& input,
                         const std::optional<std::string>& voice, const std::string& out_dir, const fs::path& app_data) {
  Call call;
  call.key = checked_key(api_key);
  if (vault::trim_unicode(input).empty()) fail("Text to speak is empty");
  // A missing voice and a blank one are treated alike.
  std::string chosen = voice ? vault::trim_unicode(*voice) : "";
  if (chosen.empty()) chosen = "alloy";

  json body = {{"input", input}, {"model", model}, {"response_format", "mp3"}, {"voice", chosen}};
  call.method = "POST";
  call.path = "/audio/speech";
  call.body = &body;
  call.max_body = kMaxSpeech;
  // Received into a file of its own, never whole in memory.
  fsx::UniqueFd audio = fsx::anonymous_temp_file();
  send_to_file(gw, call, audio.get());
  // The file's size tells whether any sound arrived: an accepted answer may have an empty body,
  // which send_to_file does not report as a failure.
  struct stat st {};
  if (::fstat(audio.get(), &st) != 0) fail(fsx::os_error_text(errno));
  if (st.st_size == 0) fail("TTS response was empty");
  fs::path dir = resolve_output_dir(out_dir, app_data);
  return write_output_file(dir, "forge-tts-" + std::to_string(unix_now_millis()), "mp3", audio.get());
}

// ---- music ------------------------------------------------------------------------------

bool MusicStream::feed(std::string_view chunk) {
  if (done_) return false;
  // Chunks may end anywhere, even inside a UTF-8 character or a JSON text, so only complete lines
  // are handed on. After "data: {\"a\"" nothing is parsed; the next chunk "}\n" style remainder
  // completes the line.
  buffer_.append(chunk);
  std::size_t start = 0;
  for (std::size_t nl; !done_ && (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1)
    line(std::string_view(buffer_).substr(start, nl + 1 - start));
  // Consumed lines are removed in one go after the loop, since erasing per line would shift the
  // remaining text each time. The unfinished tail stays for the next chunk.
  buffer_.erase(0, start);
  // One line can carry at most the whole audio text and its frame: a longer stretch
  // without a line feed can never be taken.
  if (buffer_.size() > max_ + 65536) fail("Audio response exceeded the size limit");
  return !done_;
}

// Takes one line with its line feed, which the trim removes. Lines without the "data:" prefix,
// such as blank separators and comments, are ignored.
void MusicStream::line(std::string_view raw) {
  std::string text = vault::trim_unicode(fsx::utf8_lossy(raw));
  if (text.rfind("data:", 0) != 0) return;
  std::string payload = vault::trim_unicode(std::string_view(text).substr(5));
  text = std::string();  // a long line is held once, not twice, while it is parsed
  if (payload == "[DONE]") {
    done_ = true;
    return;
  }
  json event = json::parse(payload, nullptr, false);
  // An event that is not valid JSON is passed over, and the stream goes on.
  if (event.is_discarded()) return;
  // An error with a text message ends the generation, even if audio was already collected. Without
  // such a text the event is read on like any other.
  if (const json* error = member(event, "error")) {
    if (const json* message = member(*error, "message"); message && message->is_string())
      fail(fsx::readable_text(message->get_ref<const std::string&>()));
  }
  const json* choices = member(event, "choices");
  if (!choices || !choices->is_array() || choices->empty()) return;
  const json& choice = (*choices)[0];
  const json* audio = nullptr;
  const json* delta = member(choice, "delta");
  // Audio pieces in a `delta` take precedence. Once one has been seen, audio in a `message` is
  // ignored, so a closing message that repeats the sound cannot be appended to it a second time.
  if (delta && delta->is_object() && delta->contains("audio")) {
    audio = &(*delta)["audio"];
    delta_ = true;
  } else if (!delta_) {
    const json* message = member(choice, "message");
    if (message && message->is_object() && message->contains("audio")) audio = &(*message)["audio"];
  }
  if (!audio) return;
  if (const json* data = member(*audio, "data"); data && data->is_string()) {
    // The base64 text is joined undecoded, because a piece may end inside a group of four: "YWJ"
    // and "j" make sense only together, as "YWJj". The default cap of 100,663,296 characters
    // decodes to at most 72 MiB.
    audio_ += data->get_ref<const std::string&>();
    if (audio_.size() > max_) fail("Audio response exceeded the size limit");
  }
  if (!format_) {
    if (const json* format = member(*audio, "format"); format && format->is_string()) format_ = format->get<std::string>();
  }
}

// Matching is exact, so "wav" is kept while "WAV" or any unlisted text gives "mp3".
std::string music_extension(const std::optional<std::string>& format) {
  static constexpr std::array<std::string_view, 11> kKnown = {"mp3", "wav", "flac", "ogg", "oga", "opus",
                                                               "aac", "m4a", "pcm16", "pcm", "aiff"};
  if (format) {
    for (auto known : kKnown)
      if (*format == known) return *format;
  }
  return "mp3";
}

std::string generate_music(const Gateway& gw, const std::string& api_key, const std::string& model, const std::string& prompt,
                           const std::string& out_dir, const fs::path& app_data) {
  Call call;
  call.key = checked_key(api_key);
  if (vault::trim_unicode(prompt).empty()) fail("Prompt is empty");
  // MP3 is requested, but the file's extension follows the format the stream reports.
  json body = {{"audio", {{"format", "mp3"}}},
               {"messages", json::array({{{"content", prompt}, {"role", "user"}}})},
               {"modalities", json::array({"text", "audio"})},
               {"model", model},
               {"stream", true}};
  call.method = "POST";
  call.path = "/chat/completions";
  call.body = &body;
  call.max_body = kMaxMusicStream;

  // The stream's line buffer and audio text grow with what arrives, and the decoded audio
  // comes on top at the end.
  std::optional<http::AnswerHold> hold;
  // Without an answer budget the call keeps its defaults. With one, `hold` belongs to this
  // function rather than to the exchange, so the room stays taken while the audio is decoded and
  // written.
  if (auto* budget = gw.client().options().answers) {
    hold.emplace(*budget);
    call.hold = &*hold;
    call.hold_per_byte = kMusicHoldPerByte;
  }
  MusicStream stream;
  // When feed answers false after the end marker, send_streaming stops the transfer and returns
  // normally.
  send_streaming(gw, call, [&](std::string_view chunk) { return stream.feed(chunk); });
  if (stream.audio_text().empty()) fail("No audio was returned by the model");
  auto decoded = vault::base64_decode(stream.audio_text());
  if (auto* msg = std::get_if<std::string>(&decoded)) fail("base64 decode failed: " + *msg);
  fs::path dir = resolve_output_dir(out_dir, app_data);
  return write_output_file(dir, "forge-music-" + std::to_string(unix_now_millis()), music_extension(stream.format()),
                           as_view(std::get<std::vector<unsigned char>>(decoded)));
}

}  // namespace qv::forge
