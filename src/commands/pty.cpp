// Terminal session commands.
#include "commands/register.hpp"
#include "lib/app_handle.hpp"
#include "platform/shells.hpp"
#include "pty/manager.hpp"

namespace qv {

namespace {

Answer done(const Result<Unit>& r) { return failed(r) ? Answer::error(std::get<1>(r)) : Answer::null(); }

Answer id_or_error(const Result<NewSession>& r) {
  return failed(r) ? Answer::error(std::get<1>(r)) : Answer::text(std::get<0>(r).id);
}

}  // namespace

void register_pty_commands(CommandRegistry& registry) {
  registry.add("create_pty", [](const Args& a, CallContext& ctx) {
    return id_or_error(
        ctx.manager->create_session(ctx.app, a.opt_text("shell"), a.opt_text("cwd"), a.u16("rows"), a.u16("cols")));
  });
  registry.add("write_pty", [](const Args& a, CallContext& ctx) {
    return done(ctx.manager->write_session(a.text("sessionId"), a.text("data")));
  });
  registry.add("write_pty_batch", [](const Args& a, CallContext& ctx) {
    const std::string& data = a.text("data");
    for (const auto& id : a.text_list("sessionIds")) (void)ctx.manager->write_session(id, data);
    return Answer::null();
  });
  registry.add("resize_pty", [](const Args& a, CallContext& ctx) {
    return done(ctx.manager->resize_session(a.text("sessionId"), a.u16("rows"), a.u16("cols")));
  });
  registry.add("close_pty", [](const Args& a, CallContext& ctx) {
    return done(ctx.manager->close_session(a.text("sessionId")));
  });
  // The calling window has taken in `chars[i]` more of session `sessionIds[i]`'s output: one
  // call for every session a page heard from since its last, as each call crosses processes.
  // A session that is gone waits for nothing any more.
  registry.add("ack_pty_output", [](const Args& a, CallContext& ctx) {
    const auto ids = a.text_list("sessionIds");
    const auto chars = a.u64_list("chars");
    if (ids.size() != chars.size()) return Answer::error("sessionIds and chars differ in length");
    for (std::size_t i = 0; i < ids.size(); ++i) (void)ctx.manager->acknowledge_output(ids[i], *ctx.window, chars[i]);
    return Answer::null();
  });
  // The sessions the calling window shows a view of now (the output of the others may wait).
  // Only the ids of sessions there are now are kept: what a call leaves behind stays within them.
  registry.add("set_shown_sessions", [](const Args& a, CallContext& ctx) {
    std::vector<std::string> ids;
    for (auto& id : a.text_list("sessionIds"))
      if (ctx.manager->contains(id)) ids.push_back(std::move(id));
    ctx.app.set_shown_sessions(*ctx.window, std::move(ids));
    return Answer::null();
  });
  registry.add("close_all_ptys", [](const Args&, CallContext& ctx) {
    ctx.manager->close_all();
    return Answer::null();
  });
  registry.add("list_shells", [](const Args&, CallContext&) {
    ojson list = ojson::array();
    for (const auto& s : pty::shell_catalog()) {
      ojson row = ojson::object();
      row["path"] = s.path;
      row["name"] = s.name;
      row["shellType"] = s.shell_type;
      list.push_back(std::move(row));
    }
    return Answer::value(list);
  });
  registry.add("launch_agent", [](const Args& a, CallContext& ctx) {
    return id_or_error(ctx.manager->launch_agent(ctx.app, a.text("agentCommand"), a.opt_text("cwd"), a.u16("rows"),
                                                 a.u16("cols"),
                                                 a.opt_u64("startupDelayMs").value_or(kDefaultAgentStartupDelayMs)));
  });
}

}  // namespace qv
