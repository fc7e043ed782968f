#pragma once
// The built-in skill documents and where each agent keeps an installed copy.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct BuiltinSkill {
  std::string_view id;
  std::string_view skill_md;   // the whole document, installed for Claude Code
  std::string_view prompt_md;  // the document after its front matter, installed for Codex
};

// Generated at build time from assets/skills, in catalogue order.
extern const BuiltinSkill kBuiltinSkills[];
extern const std::size_t kBuiltinSkillCount;

std::span<const BuiltinSkill> builtin_skills();

// The catalogue entry of an id (exact, case-sensitive), or nothing.
const BuiltinSkill* builtin_skill_text(std::string_view id);

struct SkillInstall {
  std::filesystem::path path;
  std::string_view content;
};

// The installed file and its content for a target ("claude" or "codex"); nothing for
// another target.
std::optional<SkillInstall> skill_install_path(const BuiltinSkill& skill, std::string_view target,
                                               const std::filesystem::path& home);

}  // namespace qv
