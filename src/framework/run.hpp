#pragma once

namespace qv {

// The whole start-up. Ends the process with the loop's exit code, or 101 on a fatal
// start-up failure.
[[noreturn]] void run();

}  // namespace qv
