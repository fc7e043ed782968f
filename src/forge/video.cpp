/*
 * Runs video jobs at the gateway through three independent calls that keep no state here: the
 * caller holds the job id that submit_video returns and passes it to poll_video and
 * download_video. Each call checks its arguments before sending anything. Submitting insists on a
 * string id in the answer, while polling accepts missing or mistyped fields and fills in defaults.
 */
#include "forge/video.hpp"

#include "explorer/fs_util.hpp"
#include "forge/output.hpp"
#include "vault/entries.hpp"

namespace qv::forge {

namespace {

// Null for a missing key and for a value that is no object, so lookups can be chained on an answer
// of unknown shape. A JSON null still gives a pointer, hence the type checks at the callers. The
// pointer lives only as long as `obj`.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Letters, digits, "-" and "_" only: nothing in it can change the request's path.
void check_job_id(const std::string& id) {
  // An empty id is refused too, since it would leave the bare path "/videos/".
  bool ok = !id.empty();
  for (unsigned char c : id)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  if (!ok) fail("Invalid job id");
}

}  // namespace

std::string submit_video(const Gateway& gw, const VideoRequest& req) {
  Call call;
  call.key = checked_key(req.api_key);
  if (vault::trim_unicode(req.prompt).empty()) fail("Prompt is empty");
  if (req.frame_image_paths.size() != req.frame_types.size()) fail("frame image / type length mismatch");

  json body = json::object();
  body["model"] = req.model;
  body["prompt"] = req.prompt;
  // Unset options are left out of the body instead of sent as null. The test is for presence, so a
  // duration or seed of 0 and a false generate_audio are still sent.
  if (req.duration) body["duration"] = *req.duration;
  if (req.resolution && !vault::trim_unicode(*req.resolution).empty()) body["resolution"] = *req.resolution;
  if (req.aspect_ratio && !vault::trim_unicode(*req.aspect_ratio).empty()) body["aspect_ratio"] = *req.aspect_ratio;
  if (req.generate_audio) body["generate_audio"] = *req.generate_audio;
  if (req.seed) body["seed"] = *req.seed;
  if (!req.frame_image_paths.empty()) {
    json frames = json::array();
    for (std::size_t i = 0; i < req.frame_image_paths.size(); ++i) {
      // Each image is read whole and grows by a third in base64. The double braces matter: a lone
      // {"url", x} would become a JSON array, not an object.
      frames.push_back({{"frame_type", req.frame_types[i]},
                        {"image_url", {{"url", image_data_url(req.frame_image_paths[i])}}},
                        {"type", "image_url"}});
    }
    body["frame_images"] = std::move(frames);
  }

  call.method = "POST";
  call.path = "/videos";
  // The call only points at `body`, which must stay alive until send returns.
  call.body = &body;
  json answer = parse_body(send(gw, call));
  const json* id = member(answer, "id");
  if (!id || !id->is_string()) fail("Video job response missing id");
  return id->get<std::string>();
}

ojson poll_video(const Gateway& gw, const std::string& api_key, const std::string& job_id) {
  Call call;
  call.key = checked_key(api_key);
  check_job_id(job_id);
  call.path = "/videos/" + job_id;
  json answer = parse_body(send(gw, call));

  const json* status = member(answer, "status");
  ojson urls = ojson::array();
  if (const json* list = member(answer, "unsigned_urls"); list && list->is_array()) {
    for (const auto& u : *list)
      if (u.is_string()) urls.push_back(u.get<std::string>());
  }
  ojson cost = nullptr;
  if (const json* usage = member(answer, "usage")) {
    if (const json* c = member(*usage, "cost"); c && c->is_number()) cost = c->get<double>();
  }
  ojson error = nullptr;
  // The error may be plain text or an object: {"message": "quota"} gives "quota". Any other shape
  // leaves null.
  if (const json* e = member(answer, "error")) {
    if (e->is_string()) {
      error = e->get<std::string>();
    } else if (const json* m = member(*e, "message"); m && m->is_string()) {
      error = m->get<std::string>();
    }
  }
  ojson out;
  out["status"] = status && status->is_string() ? status->get<std::string>() : std::string("unknown");
  out["urls"] = std::move(urls);
  out["cost"] = std::move(cost);
  out["error"] = std::move(error);
  return out;
}

std::string download_video(const Gateway& gw, const std::string& api_key, const std::string& job_id, std::uint32_t index,
                           const std::string& out_dir, const std::filesystem::path& app_data) {
  Call call;
  call.key = checked_key(api_key);
  check_job_id(job_id);
  call.path = "/videos/" + job_id + "/content?index=" + std::to_string(index);
  call.max_body = kMaxVideo;
  // Received into a file of its own, never whole in memory.
  fsx::UniqueFd video = fsx::anonymous_temp_file();
  send_to_file(gw, call, video.get());
  auto dir = resolve_output_dir(out_dir, app_data);
  // At millisecond 1700000000000, index 0 gives forge-video-1700000000000-0.mp4. The descriptor is
  // only lent; `video` closes it on return.
  return write_output_file(dir, "forge-video-" + std::to_string(unix_now_millis()) + "-" + std::to_string(index), "mp4",
                           video.get());
}

}  // namespace qv::forge
