#pragma once
// Codex subscription usage, from the rate-limit snapshots that the Codex agent writes into its
// own session logs (no server is asked).
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace qv::agents {

// How much of the newest rollout file's end is read.
inline constexpr std::size_t kRolloutTailBytes = 256 * 1024;

// The newest rollout file below `sessions` by name order alone: the greatest year, month and day
// folder that holds one, and in it the greatest "rollout-*.jsonl" name.
std::optional<std::filesystem::path> find_rollout_file(const std::filesystem::path& sessions);

struct UsageText {
  std::string json;  // the answer's compact JSON text
};
struct UsageError {
  std::string text;  // "NO_DATA:…", "IO:…"
};
using UsageResult = std::variant<UsageText, UsageError>;

// {"observedAt","resetsAt","secondaryPercent","usedPercent"} from the last snapshot record in the
// tail of the newest rollout file under `home`/.codex/sessions.
UsageResult scan_codex_rollout(const std::filesystem::path& home);

}  // namespace qv::agents
