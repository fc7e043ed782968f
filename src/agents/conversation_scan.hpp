#pragma once
// Finds an agent's earlier conversations in the session logs its command-line tool keeps under
// the user's home folder. Only reads; keeps nothing between calls.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::agents {

struct ConversationEntry {
  std::string conversation_id;
  std::string project_path;  // the claude project folder, or the codex/grok log file itself
  std::uint64_t last_modified = 0;  // seconds since 1970; 0 before that
};

// Full Unicode lower-casing (root locale) of UTF-8 text.
std::string lower_unicode(std::string_view utf8);

// "\" as "/", lower-cased, trailing "/" removed while more than one character remains.
std::string directory_key(std::string_view dir);

// Every "/", ":" and "\" as "-", lower-cased: the name claude gives a project's folder.
std::string project_folder_key(std::string_view dir);

// The conversations of "claude", "codex" or "grok" below `home`, newest first; any other
// agent id, or a missing or unreadable log folder, gives an empty list.
std::vector<ConversationEntry> scan_conversations(std::string_view agent_id, std::string_view working_directory,
                                                  const std::filesystem::path& home);

// The list as the command answers it: [{"conversation_id","project_path","last_modified"}].
nlohmann::ordered_json to_json(const std::vector<ConversationEntry>& entries);

}  // namespace qv::agents
