// The built-in skill documents: embedded as the files say, in their shape, and installed into
// the agents' folders through the harness in a temporary HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "agents/skills.hpp"
#include "harness/client.hpp"
#include "test_app.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using json = nlohmann::json;

const fs::path kSkillDir = fs::path(QV_SOURCE_DIR) / "assets" / "skills";

// Binary mode keeps CR LF pairs untouched, which the byte comparisons below rely on. A file that
// cannot be opened reads as an empty string, so it shows up as a failed comparison rather than an
// exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(Skills, EmbeddedDocumentsAreTheFilesInCatalogueOrder) {
  const char* order[] = {"quorvale-forge", "kanban", "code-review", "test-driven", "refactor-safely", "component-audit", "brand-voice",
                         "landing-page", "seo-audit", "launch-checklist", "spec-writer", "api-docs", "changelog", "scout", "sentinel"};
  // The loop below indexes the catalogue by the positions of this list, so the test must stop here
  // if the sizes differ.
  ASSERT_EQ(builtin_skills().size(), std::size(order));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(kSkillDir)) files += e.path().extension() == ".md";
  EXPECT_EQ(files, std::size(order));

  for (std::size_t i = 0; i < std::size(order); ++i) {
    const BuiltinSkill& s = builtin_skills()[i];
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(s.id, order[i]);
    const std::string text = read_file(kSkillDir / (std::string(order[i]) + ".md"));
    EXPECT_EQ(s.skill_md, text);

    // The six-line shape, CR LF on every line including the last, no lone CR or LF.
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Cuts the text at CR LF pairs and steps over both bytes. For "a\r\nb\r\n" the position goes
    // 0, 3, 6 and the loop ends at the size; text after the last pair finds no end and stops the
    // test.
    while (at < text.size()) {
      const std::size_t end = text.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "last line without CR LF";
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    for (const auto& l : lines) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos);
    // Six lines of head and at least one of body; the indexes 0 to 5 below need this.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "---");
    EXPECT_EQ(lines[1], "name: " + std::string(order[i]));
    EXPECT_EQ(lines[2].rfind("description: ", 0), 0u);
    // The prefix takes 13 characters, so at least 28 are left for the description itself.
    EXPECT_GT(lines[2].size(), 40u);
    EXPECT_EQ(lines[3], "---");
    EXPECT_EQ(lines[4], "");
    // This heading and the empty line before it also open the prompt form. The 8 in the offset
    // below is four line ends of two bytes, so the cut falls just before the empty line's own CR
    // LF.
    EXPECT_EQ(lines[5].rfind("# ", 0), 0u);

    // The Codex form is everything after the CR LF that ends line 4.
    EXPECT_EQ(s.prompt_md, text.substr(lines[0].size() + lines[1].size() + lines[2].size() + lines[3].size() + 8));
  }
  // The long, thorough reviews stay the long ones.
  EXPECT_GT(builtin_skill_text("sentinel")->skill_md.size(), 3 * builtin_skill_text("code-review")->skill_md.size());
  EXPECT_GT(builtin_skill_text("scout")->skill_md.size(), 3 * builtin_skill_text("seo-audit")->skill_md.size());
}

TEST(Skills, AnswerKeysComeInOrder) {
  testing::TestApp app;
  // Paths from this process's environment; only the shape of the answer matters here.
  Answer a = app.call("skill_status", {{"skillId", "kanban"}, {"target", "codex"}});
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
  // Compared as text, because a parsed object sorts its keys by default and would put path before
  // status.
  EXPECT_EQ(a.body.rfind("{\"status\":", 0), 0u) << a.body;
  EXPECT_NE(a.body.find(",\"path\":"), std::string::npos) << a.body;
}

TEST(SkillsHarness, InstallsEveryDocumentForBothTargetsAndTellsTheirStatus) {
  Harness h;
  for (const BuiltinSkill& s : builtin_skills()) {
    const std::string id(s.id);
    const fs::path claude = h.home() / ".claude" / "skills" / id / "SKILL.md";
    const fs::path codex = h.home() / ".codex" / "prompts" / (id + ".md");
    for (const auto& [target, path] : {std::pair{"claude", claude}, std::pair{"codex", codex}}) {
      SCOPED_TRACE(id + " " + target);
      const json args = {{"skillId", id}, {"target", target}};
      // The order matters: the status is asked while nothing is installed, then again after. The
      // targets have separate paths, so the install for claude leaves codex missing.
      EXPECT_EQ(h.call("skill_status", args)["ok"], (json{{"status", "missing"}, {"path", path.string()}}));
      EXPECT_EQ(h.call("install_skill", args)["ok"], (json{{"status", "current"}, {"path", path.string()}}));
      EXPECT_EQ(h.call("skill_status", args)["ok"]["status"], "current");
    }
    EXPECT_EQ(read_file(claude), s.skill_md);
    const std::string prompt = read_file(codex);
    EXPECT_EQ(prompt, s.prompt_md);
    EXPECT_EQ(prompt.rfind("\r\n# ", 0), 0u);
  }

  // A copy with LF line ends, or with any change, is outdated; installing again mends it.
  const fs::path kanban = h.home() / ".claude" / "skills" / "kanban" / "SKILL.md";
  std::string lf = read_file(kanban);
  // Erases just the CR of the pair found, so the LF stays and the loop ends once no pair is left.
  for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
  write_file(kanban, lf);
  const json kanban_claude = {{"skillId", "kanban"}, {"target", "claude"}};
  EXPECT_EQ(h.call("skill_status", kanban_claude)["ok"]["status"], "outdated");
  fs::remove(kanban);
  // A folder at the document's path counts as outdated, not as missing. It is empty, so the plain
  // remove below can clear it before the install.
  fs::create_directory(kanban);
  EXPECT_EQ(h.call("skill_status", kanban_claude)["ok"]["status"], "outdated");
  fs::remove(kanban);
  EXPECT_EQ(h.call("install_skill", kanban_claude)["ok"]["status"], "current");
}

TEST(SkillsHarness, RefusesWithTheValuesAsReceived) {
  Harness h;
  // Each row has one wrong value. Letter case counts, an empty id leaves the message ending in a
  // space, and an id shaped like a path is refused as unknown.
  struct Case {
    const char* id;
    const char* target;
    const char* error;
  } cases[] = {
      {"Kanban", "claude", "Unknown skill id: Kanban"},
      {"kanban", "Claude", "Unknown skill target: Claude"},
      {"", "codex", "Unknown skill id: "},
      {"../kanban", "claude", "Unknown skill id: ../kanban"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(h.call("install_skill", {{"skillId", c.id}, {"target", c.target}})["err"], c.error);
    EXPECT_EQ(h.call("skill_status", {{"skillId", c.id}, {"target", c.target}})["err"], c.error);
  }
}

TEST(SkillsHarness, ReportsTheFolderItCouldNotMake) {
  Harness h;
  // With a regular file at "skills", no folder can be made below it. The system answers ENOTDIR,
  // which is 20 on Linux, and the error names the skill's own folder.
  write_file(h.home() / ".claude" / "skills", "a file where the folder should be");
  const json r = h.call("install_skill", {{"skillId", "code-review"}, {"target", "claude"}});
  const std::string dir = (h.home() / ".claude" / "skills" / "code-review").string();
  EXPECT_EQ(r["err"], "mkdir \"" + dir + "\": Not a directory (os error 20)") << r;
}

}  // namespace
}  // namespace qv
