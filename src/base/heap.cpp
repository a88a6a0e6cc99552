#include "base/heap.h"

#include <malloc.h>

namespace base {

void keep_freed_heap() {
    // A fixed value also ends the moving threshold for mapped allocations
    // (they keep the C library's default of 128 KB).
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

}  // namespace base
