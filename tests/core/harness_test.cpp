// The dispatcher's conventions, black-box through quorvale-harness.
#include <gtest/gtest.h>

#include "harness/client.hpp"

namespace qv {
namespace {

using testing::Harness;
using json = nlohmann::json;

// The key is checked first because reading a missing key from a const json object is not allowed.
bool is_invalid_args(const json& answer) {
  return answer.contains("err") && answer["err"].get<std::string>().rfind("invalid args", 0) == 0;
}

// Each row pins an exact error text. Command names are matched whole, with no trimming or case
// folding. A fraction or text for an integer is an invalid type, while a whole number out of
// range, such as 65536 for u16 (maximum 65535), is an invalid value. 2^64 is written as a double,
// which is why it is reported as floating point. Arguments are checked in order and the first bad
// one wins: sessionId 7 is reported, not rows "x". An argument list that is not an object reads
// like one with the key missing.
TEST(HarnessDispatch, ConventionsOfNamesAndArguments) {
  struct Case {
    std::string what;
    json request;         // without id
    std::string error;    // the exact error text, or "" for "decoded" (any answer but invalid args)
  } cases[] = {
      {"case-changed name", {{"cmd", "Create_pty"}, {"args", {{"rows", 1}, {"cols", 1}}}}, "Command Create_pty not found"},
      {"blank-suffixed name", {{"cmd", "create_pty "}, {"args", {{"rows", 1}, {"cols", 1}}}}, "Command create_pty  not found"},
      {"shortened name", {{"cmd", "create"}, {"args", json::object()}}, "Command create not found"},
      {"empty name", {{"cmd", ""}}, "Command  not found"},
      {"framework-style name", {{"cmd", "plugin:window|minimize"}}, "Command plugin:window|minimize not found"},
      {"u16 with a fraction", {{"cmd", "resize_pty"}, {"args", {{"sessionId", "s"}, {"rows", 24.5}, {"cols", 80}}}},
       "invalid args `rows` for command `resize_pty`: invalid type: floating point `24.5`, expected u16"},
      {"u16 out of range", {{"cmd", "resize_pty"}, {"args", {{"sessionId", "s"}, {"rows", 65536}, {"cols", 80}}}},
       "invalid args `rows` for command `resize_pty`: invalid value: integer `65536`, expected u16"},
      {"u16 given as text", {{"cmd", "resize_pty"}, {"args", {{"sessionId", "s"}, {"rows", "24"}, {"cols", 80}}}},
       "invalid args `rows` for command `resize_pty`: invalid type: string \"24\", expected u16"},
      {"integer beyond u64", {{"cmd", "resize_pty"}, {"args", {{"sessionId", "s"}, {"rows", 18446744073709551616.0}, {"cols", 1}}}},
       "invalid args `rows` for command `resize_pty`: invalid type: floating point `1.8446744073709552e+19`, expected u16"},
      {"only the first bad argument", {{"cmd", "resize_pty"}, {"args", {{"sessionId", 7}, {"rows", "x"}, {"cols", -1}}}},
       "invalid args `sessionId` for command `resize_pty`: invalid type: integer `7`, expected a string"},
      {"required argument null", {{"cmd", "close_pty"}, {"args", {{"sessionId", nullptr}}}},
       "invalid args `sessionId` for command `close_pty`: invalid type: null, expected a string"},
      {"required argument absent", {{"cmd", "close_pty"}, {"args", json::object()}},
       "invalid args `sessionId` for command `close_pty`: command close_pty missing required key sessionId"},
      {"arguments that are not an object", {{"cmd", "close_pty"}, {"args", json::array({"s"})}},
       "invalid args `sessionId` for command `close_pty`: command close_pty missing required key sessionId"},
      {"raw bytes instead of arguments", {{"cmd", "close_pty"}, {"bytes", true}},
       "invalid args `sessionId` for command `close_pty`: command close_pty expected a value for key sessionId but "
       "the IPC call used a bytes payload"},
      {"text list with a number", {{"cmd", "write_pty_batch"}, {"args", {{"sessionIds", {"a", 1}}, {"data", ""}}}},
       "invalid args `sessionIds` for command `write_pty_batch`: invalid type: integer `1`, expected a string"},
      {"byte above 255", {{"cmd", "save_binary_to_downloads"}, {"args", {{"filename", "f"}, {"data", {0, 256}}}}},
       "invalid args `data` for command `save_binary_to_downloads`: invalid value: integer `256`, expected u8"},
      {"i32 out of range (task)", {{"cmd", "capture_screen_region"}, {"args", {{"x", 2147483648LL}, {"y", 0}, {"w", 1}, {"h", 1}}}},
       "invalid args `x` for command `capture_screen_region`: invalid value: integer `2147483648`, expected i32"},
      {"missing argument of a task", {{"cmd", "navigate_browser_webview"}, {"args", {{"id", "browser-1"}}}},
       "invalid args `url` for command `navigate_browser_webview`: command navigate_browser_webview missing required key url"},
      {"number with a fraction (task)", {{"cmd", "update_browser_webview_bounds"}, {"args", {{"id", "none"}, {"x", 10.5}, {"y", -3}, {"w", 1e3}, {"h", 0}}}}, ""},
      {"unknown keys ignored", {{"cmd", "explorer_stat"}, {"args", {{"root", "/nonexistent-root"}, {"rel", "a"}, {"colour", "red"}}}}, ""},
  };
  Harness h;
  int id = 0;
  for (auto& c : cases) {
    // Ids run from 1, so the case at index i is answered under i + 1. The rows are changed in
    // place, which is why the loop takes them by reference.
    c.request["id"] = ++id;
    h.send(c.request);
  }
  // Answers are read only after all requests are sent, so a bad request must not keep later ones
  // from being answered. They are fetched by id, which ties each one to its row.
  for (int i = 0; i < id; ++i) {
    const Case& c = cases[i];
    json a = h.answer(i + 1);
    // These rows only require that the arguments were decoded; the command itself may still fail,
    // for instance because the root does not exist.
    if (c.error.empty()) EXPECT_FALSE(is_invalid_args(a)) << c.what << ": " << a.dump();
    else EXPECT_EQ(a.value("err", std::string("<answered ok>")), c.error) << c.what << ": " << a.dump();
  }
}

TEST(HarnessDispatch, NullOptionalArgumentIsLikeAbsent) {
  Harness h;
  json base = {{"root", "/nonexistent-root"}, {"rel", "a.txt"}, {"content", "x"}};
  json with_null = base;
  // The key is present with a null value, which differs from the base object where it is missing
  // altogether.
  with_null["expectedMtimeMs"] = nullptr;
  json absent = h.call("explorer_write_file", base);
  json null_one = h.call("explorer_write_file", with_null);
  // The two calls carry different ids, so these are removed before the answers are compared as a
  // whole.
  absent.erase("id");
  null_one.erase("id");
  EXPECT_EQ(absent, null_one);
  // Equal answers alone would not be enough, since both calls could have been refused for their
  // arguments in the same way.
  EXPECT_FALSE(is_invalid_args(absent)) << absent.dump();
  json fraction = with_null;
  // Null is the exception, not a sign that the argument goes unchecked: a text value is still
  // refused.
  fraction["expectedMtimeMs"] = "soon";
  EXPECT_EQ(h.call("explorer_write_file", fraction)["err"],
            "invalid args `expectedMtimeMs` for command `explorer_write_file`: invalid type: string \"soon\", expected f64");
}

TEST(HarnessDispatch, AnswersEveryRequestAndExitsAtEndOfInput) {
  Harness h;
  // A line that cannot be parsed gets an error answer of its own and must not stop the lines after
  // it.
  h.send_raw("{not json");
  h.send({{"cmd", "get_app_version"}});  // no id
  h.send({{"id", "v"}, {"cmd", "get_app_version"}});
  auto lines = h.finish();
  // One answer is expected for each of the three lines, in the order they were sent; the checks
  // below index them.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["err"], "harness: a request line is {\"id\":…,\"cmd\":…,\"args\":…}");
  // A request without an id is still carried out and answered with a null id. Comparing the whole
  // object also rules out extra keys.
  EXPECT_EQ(lines[1], json({{"id", nullptr}, {"ok", "2.7.0"}}));
  // An id need not be a number: the string comes back unchanged.
  EXPECT_EQ(lines[2], json({{"id", "v"}, {"ok", "2.7.0"}}));
  // The unusable first line does not affect the exit status.
  EXPECT_EQ(h.exit_status(), 0);
}

}  // namespace
}  // namespace qv
