// The studio's documents and media files: the media state, the snapshots of pinned studios
// and the copies of the files their canvases show.
#include "commands/register.hpp"
#include "forge/studio_files.hpp"
#include "lib/app_handle.hpp"

namespace qv {
namespace {

// Only a missing optional becomes null. A stored empty string is still answered as text, so a page
// can tell "nothing there" from "saved but empty".
Answer text_or_null(const std::optional<std::string>& text) { return text ? Answer::text(*text) : Answer::null(); }

}  // namespace

// Every handler passes app_data as the root for the studio functions. The saving and deleting ones
// answer null once their call has returned, so an exception thrown there never turns into a null
// answer.
void register_studio_commands(CommandRegistry& registry) {
  registry.add("media_save_state", [](const Args& a, CallContext& ctx) {
    // The media state has no wsId: there is one per app_data folder, whereas snapshots and media
    // copies are told apart by wsId.
    studio::save_media_state(ctx.app.paths().app_data, a.text("data"));
    return Answer::null();
  });
  registry.add("media_load_state", [](const Args&, CallContext& ctx) {
    return text_or_null(studio::load_media_state(ctx.app.paths().app_data));
  });
  registry.add("save_pinned_studio", [](const Args& a, CallContext& ctx) {
    studio::save_snapshot(ctx.app.paths().app_data, a.text("wsId"), a.text("data"));
    return Answer::null();
  });
  registry.add("load_pinned_studio", [](const Args& a, CallContext& ctx) {
    return text_or_null(studio::load_snapshot(ctx.app.paths().app_data, a.text("wsId")));
  });
  registry.add("delete_pinned_studio", [](const Args& a, CallContext& ctx) {
    studio::delete_studio(ctx.app.paths().app_data, a.text("wsId"));
    return Answer::null();
  });
  registry.add("copy_studio_media", [](const Args& a, CallContext& ctx) {
    return Answer::text(studio::copy_media(ctx.app.paths().app_data, a.text("wsId"), a.text("sourcePath")));
  });
  registry.add("studio_media_dir_path", [](const Args& a, CallContext& ctx) {
    return Answer::text(studio::media_dir_path(ctx.app.paths().app_data, a.text("wsId")));
  });
}

}  // namespace qv
