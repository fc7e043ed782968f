/*
 * Looks up built-in skill documents by id and pairs each with its place under a home folder;
 * nothing here touches the disk.
 */
#include "agents/skills.hpp"

namespace qv {

std::span<const BuiltinSkill> builtin_skills() { return {kBuiltinSkills, kBuiltinSkillCount}; }

const BuiltinSkill* builtin_skill_text(std::string_view id) {
  for (const BuiltinSkill& s : builtin_skills())
    if (s.id == id) return &s;
  return nullptr;
}

std::optional<SkillInstall> skill_install_path(const BuiltinSkill& skill, std::string_view target,
                                               const std::filesystem::path& home) {
  // The id names a folder for Claude, but the file itself for Codex.
  if (target == "claude") return SkillInstall{home / ".claude" / "skills" / std::string(skill.id) / "SKILL.md", skill.skill_md};
  if (target == "codex") return SkillInstall{home / ".codex" / "prompts" / (std::string(skill.id) + ".md"), skill.prompt_md};
  return std::nullopt;
}

}  // namespace qv
