/*
 * Follows a page's command from its name to its answer: the name is looked up in the command
 * table, the JSON body is decoded against that command's arguments, and the dispatcher has the
 * result given to the request's responder. The early tests call the lookup and the decoding
 * directly, and the later ones go through a Dispatcher whose registry is filled before it is
 * built. Recorder carries each answer and its thread back through a promise, so a test takes the
 * future first, then invokes, then waits.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/dispatcher.hpp"
#include "test_app.hpp"

namespace qv {
namespace {

// Index 1 of the decoded result is the error text, and "" stands for accepted arguments. The
// command must be in the table, since the pointer found is followed unchecked.
std::string decode_error(const char* cmd, const json& body) {
  auto r = decode_args(*find_command(cmd), body);
  return r.index() == 1 ? std::get<1>(r) : std::string();
}

// The application's 88 commands, the page's acknowledgement of terminal output, its list of the
// sessions it shows, and its two answers to browser pages' downloads.
TEST(CommandTable, HasNinetyTwoCommandsTwentyEightTasks) {
  int tasks = 0;
  // Both Task and Outside count as tasks; each comparison adds 0 or 1.
  for (std::size_t i = 0; i < command_count(); ++i) tasks += command_at(i).mode == Mode::Task || command_at(i).mode == Mode::Outside;
  EXPECT_EQ(command_count(), 92u);
  EXPECT_EQ(tasks, 28);
}

TEST(CommandTable, MatchesNamesExactly) {
  EXPECT_NE(find_command("create_pty"), nullptr);
  // These differ by a capital, a trailing space, a missing end, everything, and one letter too
  // many, so neither trimming nor prefix matching may creep in.
  for (const char* name : {"Create_pty", "create_pty ", "create", "", "create_ptyy"}) EXPECT_EQ(find_command(name), nullptr) << name;
}

// The first bad argument in the command's own order is the one reported: with sessionId null, rows
// -1 and cols absent, the error names sessionId. A wrong kind of number (24.5) is an invalid type,
// while one out of range (70000 above 65535, 256 above 255) is an invalid value. Optional
// arguments may be null or absent, and unknown keys are ignored.
TEST(DecodeArgs, Cases) {
  struct Case {
    const char* cmd;
    json body;
    std::string error;  // "" = accepted
  } cases[] = {
      {"resize_pty", {{"sessionId", "a"}, {"rows", 24}, {"cols", 80}}, ""},
      {"resize_pty", {{"sessionId", "a"}, {"rows", 24.5}, {"cols", 80}},
       "invalid args `rows` for command `resize_pty`: invalid type: floating point `24.5`, expected u16"},
      {"resize_pty", {{"sessionId", "a"}, {"rows", 70000}, {"cols", 80}},
       "invalid args `rows` for command `resize_pty`: invalid value: integer `70000`, expected u16"},
      {"resize_pty", {{"sessionId", nullptr}, {"rows", -1}},
       "invalid args `sessionId` for command `resize_pty`: invalid type: null, expected a string"},
      {"resize_pty", {{"rows", 1}, {"cols", 1}},
       "invalid args `sessionId` for command `resize_pty`: command resize_pty missing required key sessionId"},
      {"create_pty", {{"shell", nullptr}, {"rows", 1}, {"cols", 1}}, ""},
      {"create_pty", {{"rows", 1}, {"cols", 1}, {"extra", true}}, ""},
      {"update_browser_webview_bounds", {{"id", "x"}, {"x", 10.5}, {"y", 0}, {"w", 1}, {"h", 1}}, ""},
      {"save_binary_to_downloads", {{"filename", "f"}, {"data", {1, 256}}},
       "invalid args `data` for command `save_binary_to_downloads`: invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.cmd, c.body), c.error) << c.cmd << " " << c.body.dump();
}

TEST(DecodeArgs, BytesPayload) {
  // No JSON body stands for a call that sent raw bytes, from which no named argument can be read.
  auto r = decode_args(*find_command("write_pty"), std::nullopt);
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(std::get<1>(r),
            "invalid args `sessionId` for command `write_pty`: command write_pty expected a value for key sessionId but "
            "the IPC call used a bytes payload");
}

// Records each answer with the thread that gave it.
struct Recorder final : Responder {
  // A promise takes one value, so a second answer to the same request would throw.
  std::promise<std::pair<Answer, std::thread::id>> done;
  void respond(Answer a) override { done.set_value({std::move(a), std::this_thread::get_id()}); }
};

TEST(Dispatch, SyncAnswersBeforeReturningTasksAnswerFromTheRuntime) {
  testing::TestApp app;
  CommandRegistry registry;
  registry.add("get_app_version", [](const Args&, CallContext&) { return Answer::text("v"); });
  Dispatcher dispatcher(app, registry);

  auto sync = std::make_shared<Recorder>();
  auto sync_answer = sync->done.get_future();
  ASSERT_TRUE(dispatcher.invoke_handler({"get_app_version", json::object(), "main", sync}));
  // A wait of zero seconds succeeds only if the answer came before `invoke_handler` returned.
  ASSERT_EQ(sync_answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(sync_answer.get().second, std::this_thread::get_id());

  // A task's argument failure is answered by the task, on a runtime thread.
  auto task = std::make_shared<Recorder>();
  auto task_answer = task->done.get_future();
  // No handler is registered for this command, so the answer can come only from the failed
  // decoding. The call still returns true, because the name is known.
  ASSERT_TRUE(dispatcher.invoke_handler({"capture_screen_region", json{{"x", "left"}}, "main", task}));
  auto [answer, thread] = task_answer.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(answer.body, "invalid args `x` for command `capture_screen_region`: invalid type: string \"left\", expected i32");

  // False tells the caller that the name is no command at all.
  EXPECT_FALSE(dispatcher.invoke_handler({"capture_screen_regio", json::object(), "main", std::make_shared<Recorder>()}));
}

TEST(Dispatch, TasksAnswerInTheOrderTheyFinish) {
  testing::TestApp app;
  CommandRegistry registry;
  std::promise<void> second_answered;
  // The shared future can be copied into the handler, which then holds the first task until the
  // test releases it.
  auto gate = second_answered.get_future().share();
  registry.add("check_for_update", [gate](const Args&, CallContext&) {
    gate.wait();
    return Answer::text("first");
  });
  registry.add("get_codex_usage", [](const Args&, CallContext&) { return Answer::text("second"); });
  Dispatcher dispatcher(app, registry);

  auto first = std::make_shared<Recorder>();
  auto second = std::make_shared<Recorder>();
  auto first_answer = first->done.get_future();
  auto second_answer = second->done.get_future();
  ASSERT_TRUE(dispatcher.invoke_handler({"check_for_update", json::object(), "main", first}));
  ASSERT_TRUE(dispatcher.invoke_handler({"get_codex_usage", json::object(), "main", second}));
  // If tasks ran one at a time, the second would wait behind the blocked first and this `get`
  // would never return. The body is JSON, hence the quotes inside the text.
  EXPECT_EQ(second_answer.get().first.body, "\"second\"");
  EXPECT_EQ(first_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Must come before the first answer is awaited, as that handler is still waiting at the gate.
  second_answered.set_value();
  EXPECT_EQ(first_answer.get().first.body, "\"first\"");
}

}  // namespace
}  // namespace qv
