#include "platform/memory.hpp"

#include <malloc.h>

namespace qv::platform {

void return_large_blocks_to_the_system() {
  // A fixed bound also stops the allocator from moving it (and the trim bound) on its own.
  // Where another allocator stands in (a sanitizer's), the call does nothing.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace qv::platform
