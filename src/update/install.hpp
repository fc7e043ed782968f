#pragma once
// Putting a verified executable in the place of the running one and starting it.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::update {

// The running program's own file (/proc/self/exe resolved). Test builds may name another
// file with QUORVALE_TEST_UPDATE_TARGET.
std::filesystem::path running_executable();

// The process's own arguments (/proc/self/cmdline), its program name first.
std::vector<std::string> own_arguments();

// Replaces `target` with `executable` and starts it:
// 1. writes it beside `target` under an exclusive temporary name, mode 0755, flushed to disk
//    (a failure changes nothing);
// 2. keeps the old file under a second name in the same folder and renames the new one over
//    `target`;
// 3. runs `before_start` (the caller closes what must not outlive the old program);
// 4. starts `target` with `args` (argument 0 replaced by `target`), without a shell.
// When it cannot be started the old file is put back and Failure is thrown; on success the
// old file is removed. Answers the new process's id.
int replace_and_start(const std::filesystem::path& target, std::string_view executable,
                      const std::vector<std::string>& args, const std::function<void()>& before_start);

}  // namespace qv::update
