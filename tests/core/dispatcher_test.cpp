#include <gtest/gtest.h>

#include "lib/dispatcher.hpp"

namespace qv {
namespace {

std::string decode_error(const char* cmd, const json& body) {
  auto r = decode_args(*find_command(cmd), body);
  return r.index() == 1 ? std::get<1>(r) : std::string();
}

TEST(CommandTable, HasEightyCommandsTwentyTasks) {
  int tasks = 0;
  for (std::size_t i = 0; i < command_count(); ++i) tasks += command_at(i).mode == Mode::Task;
  EXPECT_EQ(command_count(), 80u);
  EXPECT_EQ(tasks, 20);
}

TEST(CommandTable, MatchesNamesExactly) {
  EXPECT_NE(find_command("create_pty"), nullptr);
  for (const char* name : {"Create_pty", "create_pty ", "create", "", "create_ptyy"}) EXPECT_EQ(find_command(name), nullptr) << name;
}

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
  auto r = decode_args(*find_command("write_pty"), std::nullopt);
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(std::get<1>(r),
            "invalid args `sessionId` for command `write_pty`: command write_pty expected a value for key sessionId but "
            "the IPC call used a bytes payload");
}

}  // namespace
}  // namespace qv
