// The explorer's commands on a workspace root.
#include "commands/register.hpp"
#include "explorer/explorer.hpp"
#include "explorer/unsaved_texts.hpp"
#include "explorer/watch.hpp"
#include "lib/app_handle.hpp"

namespace qv {

// Binds the explorer's command names to handlers that unpack the arguments, call the explorer
// functions and wrap what comes back as an answer. File commands name an entry by a root and a
// path relative to it, while the watch commands that need to reach the application also take its
// handle from the call's context. The unsaved-text commands work on one UnsavedTexts store fetched
// from the application's state, so what one call keeps, a later call from another page can list,
// drop or hand over. Handlers run after this function has returned, so they capture their helpers
// by value.
void register_explorer_commands(CommandRegistry& registry) {
  using Op = ojson (*)(const std::string&, const std::string&);
  // Serves the functions that need just root and rel. It may hold the registry by reference
  // because it is called only while this function runs; the handler it adds outlives that, so it
  // copies the function pointer.
  auto on_entry = [&](const char* name, Op op) {
    registry.add(name, [op](const Args& a, CallContext&) { return Answer::value(op(a.text("root"), a.text("rel"))); });
  };
  registry.add("explorer_list_dir", [](const Args& a, CallContext&) {
    // Built by hand as a Json answer instead of through Answer::value, which is why this command
    // does not go through on_entry.
    return Answer{Answer::Kind::Json, explorer::list_dir(a.text("root"), a.text("rel")), {}, {}};
  });
  on_entry("explorer_read_file", explorer::read_file);
  on_entry("explorer_stat", explorer::stat_entry);
  on_entry("explorer_create_file", explorer::create_file);
  on_entry("explorer_create_dir", explorer::create_dir);
  on_entry("explorer_delete", explorer::delete_entry);
  on_entry("explorer_duplicate", explorer::duplicate_entry);
  registry.add("explorer_write_file", [](const Args& a, CallContext&) {
    // The expected modification time is optional, and its absence is passed on to write_file
    // rather than replaced by a number.
    return Answer::value(
        explorer::write_file(a.text("root"), a.text("rel"), a.text("content"), a.opt_number("expectedMtimeMs")));
  });
  registry.add("explorer_rename", [](const Args& a, CallContext&) {
    return Answer::value(explorer::rename_entry(a.text("root"), a.text("rel"), a.text("newName")));
  });
  // The start answers the root key its events will carry, so the front end can tell its
  // roots' batches apart however it spelled them.
  registry.add("explorer_watch_start", [](const Args& a, CallContext& ctx) {
    return Answer::text(explorer::watch_start(ctx.app, a.text("root")));
  });
  registry.add("explorer_watch_stop", [](const Args& a, CallContext&) {
    explorer::watch_stop(a.text("root"));
    return Answer::null();
  });
  registry.add("file_watch_start", [](const Args& a, CallContext& ctx) {
    explorer::file_watch_start(ctx.app, a.text("path"));
    return Answer::null();
  });
  registry.add("file_watch_stop", [](const Args& a, CallContext&) {
    explorer::file_watch_stop(a.text("path"));
    return Answer::null();
  });

  // Unsaved editor text, kept per window in memory so that it outlives the window's page.
  using explorer::UnsavedTexts;
  const auto texts = [](CallContext& ctx) { return ctx.app.state().get_or_make<UnsavedTexts>(); };
  // Keep and drop must build the same key for a file to meet. The workspace is part of it, so one
  // file open in two workspaces has two separate entries.
  const auto key = [](const Args& a) { return UnsavedTexts::Key{a.text("wsId"), a.text("root"), a.text("rel")}; };
  registry.add("keep_unsaved_text", [texts, key](const Args& a, CallContext& ctx) {
    std::string content = a.text("content");
    // A returned text means the store refused the content, and it becomes the command's error; no
    // text means success.
    if (auto refused = texts(ctx)->keep(*ctx.window, key(a), std::move(content), a.opt_number("diskMtimeMs"), a.u64("seq")))
      return Answer::error(*refused);
    return Answer::null();
  });
  registry.add("drop_unsaved_text", [texts, key](const Args& a, CallContext& ctx) {
    texts(ctx)->drop(*ctx.window, key(a), a.u64("seq"));
    return Answer::null();
  });
  registry.add("unsaved_texts", [texts](const Args&, CallContext& ctx) {
    ojson out = ojson::array();
    // Only the calling window's texts are listed, with an empty array when it has none.
    for (auto& t : texts(ctx)->of(*ctx.window)) {
      ojson j = ojson::object();
      j["wsId"] = t.key.ws;
      j["root"] = t.key.root;
      j["rel"] = t.key.rel;
      j["content"] = std::move(t.content);
      // Null says that no disk time was recorded, which a 0 could not tell apart from a real time.
      j["diskMtimeMs"] = t.disk_mtime_ms ? ojson(*t.disk_mtime_ms) : ojson(nullptr);
      out.push_back(std::move(j));
    }
    return Answer::value(out);
  });
  registry.add("unsaved_seq_base", [texts](const Args&, CallContext& ctx) {
    return Answer::value(json(texts(ctx)->seq_base()));
  });
  // Which files are unsaved in which window: what every close card names.
  registry.add("unsaved_files", [texts](const Args&, CallContext& ctx) {
    ojson out = ojson::array();
    // Not narrowed to the calling window, so each entry carries its owner.
    for (auto& f : texts(ctx)->files()) {
      ojson j = ojson::object();
      j["window"] = f.owner;
      j["wsId"] = f.key.ws;
      j["root"] = f.key.root;
      j["rel"] = f.key.rel;
      j["kept"] = f.kept;
      out.push_back(std::move(j));
    }
    return Answer::value(out);
  });
  registry.add("hand_over_unsaved_texts", [texts](const Args& a, CallContext& ctx) {
    // Workspace and label both come from the arguments; the calling window is not consulted.
    return Answer::value(json(texts(ctx)->hand_over(a.text("wsId"), a.text("label"))));
  });
}

}  // namespace qv
