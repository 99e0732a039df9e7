#include "core/memory.h"

#include <malloc.h>

namespace zorvik {

void keep_freed_memory_for_reuse()
{
    // Blocks below 32 MB come from the heap, not from a mapping of their own,
    // and the heap's top is trimmed only once 64 MB of it lie unused.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace zorvik
