// The media forge's commands: the outside AI gateway and the forge's output folders.
#include "commands/register.hpp"
#include "forge/catalog.hpp"
#include "forge/agent_requests.hpp"
#include "forge/media.hpp"
#include "forge/video.hpp"
#include "forge/output.hpp"
#include "lib/app_handle.hpp"

namespace qv {

// Each handler reads its arguments by name, makes one forge call and wraps the result as an
// Answer, as a value for structured results and as text for a plain string. The key arrives with
// each call that uses the gateway and is not kept here. Nothing is caught, so an exception from a
// forge call leaves the handler before an Answer is built.
void register_forge_commands(CommandRegistry& registry) {
  registry.add("forge_probe_key", [](const Args& a, CallContext&) {
    return Answer::value(forge::probe_key(forge::gateway(), a.text("apiKey")));
  });
  registry.add("forge_list_models", [](const Args& a, CallContext&) {
    // The modality filter is optional and is handed on as it came, with no default filled in here.
    return Answer::value(forge::list_models(forge::gateway(), a.text("apiKey"), a.opt_text("outputModality")));
  });
  registry.add("forge_list_video_models", [](const Args& a, CallContext&) {
    return Answer::value(forge::list_video_models(forge::gateway(), a.text("apiKey")));
  });
  registry.add("forge_generate_image", [](const Args& a, CallContext& ctx) {
    // The fields are filled by position, so this order must match the declaration of ImageRequest:
    // two texts swapped, such as model and prompt, would still compile.
    forge::ImageRequest req{a.text("apiKey"), a.text("model"), a.text("prompt"), a.text_list("inputImages"),
                            a.opt_text("aspectRatio"), a.opt_text("imageSize"), a.text("outDir")};
    return Answer::value(json(forge::generate_image(forge::gateway(), req, ctx.app.paths().app_data)));
  });
  registry.add("forge_generate_tts", [](const Args& a, CallContext& ctx) {
    return Answer::text(forge::generate_tts(forge::gateway(), a.text("apiKey"), a.text("model"), a.text("input"),
                                            a.opt_text("voice"), a.text("outDir"), ctx.app.paths().app_data));
  });
  registry.add("forge_generate_music", [](const Args& a, CallContext& ctx) {
    return Answer::text(forge::generate_music(forge::gateway(), a.text("apiKey"), a.text("model"), a.text("prompt"),
                                              a.text("outDir"), ctx.app.paths().app_data));
  });
  // Video is spread over separate commands, where images, speech and music take one call each. No
  // output folder is asked for here; outDir is first given to forge_download_video, which like
  // forge_poll_video names the job by its jobId.
  registry.add("forge_submit_video", [](const Args& a, CallContext&) {
    forge::VideoRequest req{a.text("apiKey"),       a.text("model"),         a.text("prompt"),
                            a.text_list("frameImagePaths"), a.text_list("frameTypes"), a.opt_u32("duration"),
                            a.opt_text("resolution"), a.opt_text("aspectRatio"), a.opt_bool("generateAudio"),
                            a.opt_i64("seed")};
    return Answer::text(forge::submit_video(forge::gateway(), req));
  });
  registry.add("forge_poll_video", [](const Args& a, CallContext&) {
    return Answer::value(forge::poll_video(forge::gateway(), a.text("apiKey"), a.text("jobId")));
  });
  registry.add("forge_download_video", [](const Args& a, CallContext& ctx) {
    return Answer::text(forge::download_video(forge::gateway(), a.text("apiKey"), a.text("jobId"), a.u32("index"),
                                              a.text("outDir"), ctx.app.paths().app_data));
  });
  registry.add("forge_take_agent_request", [](const Args& a, CallContext& ctx) {
    // Works without gateway or key: the caller names the folders, while home and app_data come
    // from the application's own paths, not from the arguments.
    return Answer::value(forge::take_agent_request(a.text_list("dirs"), ctx.app.paths().home, ctx.app.paths().app_data));
  });
  registry.add("forge_resolve_dir", [](const Args& a, CallContext& ctx) {
    // Takes the same outDir and app_data pair as the image, speech, music and download commands,
    // and answers with the resolved folder as text.
    return Answer::text(forge::path_text(forge::resolve_output_dir(a.text("outDir"), ctx.app.paths().app_data)));
  });
}

}  // namespace qv
