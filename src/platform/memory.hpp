#pragma once
// How this process's allocator treats large blocks.

namespace qv::platform {

// Blocks of 1 MiB and more get pages of their own, handed back to the system when freed.
// The allocator's default raises that bound to 32 MiB once such a block is freed, and keeps
// the freed space in per-thread arenas afterwards: many outside answers read at once on many
// threads then kept several times their budget (the bytes live at the same moment) in the
// process long after they were gone. Call once at start, before other threads exist.
void return_large_blocks_to_the_system();

}  // namespace qv::platform
