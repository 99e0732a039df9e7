#pragma once

namespace zorvik {

// Called first thing in main. A task that goes through a whole bank
// allocates and frees the text of every picture (100 KB and more) several
// times a question; with glibc's defaults each such block is given back to
// the kernel when freed and faulted in again, page by page, on the next
// allocation, which made an HTML export five times slower than its reads.
// The freed memory is kept for reuse instead, up to a bound.
void keep_freed_memory_for_reuse();

}  // namespace zorvik
