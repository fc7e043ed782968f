// The media forge's commands: the outside AI gateway and the forge's output folders.
#include "commands/register.hpp"
#include "forge/catalog.hpp"
#include "forge/output.hpp"
#include "lib/app_handle.hpp"

namespace qv {

void register_forge_commands(CommandRegistry& registry) {
  registry.add("forge_probe_key", [](const Args& a, CallContext&) {
    return Answer::value(forge::probe_key(forge::gateway(), a.text("apiKey")));
  });
  registry.add("forge_list_models", [](const Args& a, CallContext&) {
    return Answer::value(forge::list_models(forge::gateway(), a.text("apiKey"), a.opt_text("outputModality")));
  });
  registry.add("forge_list_video_models", [](const Args& a, CallContext&) {
    return Answer::value(forge::list_video_models(forge::gateway(), a.text("apiKey")));
  });
  registry.add("forge_resolve_dir", [](const Args& a, CallContext& ctx) {
    return Answer::text(forge::path_text(forge::resolve_output_dir(a.text("outDir"), ctx.app.paths().app_data)));
  });
}

}  // namespace qv
