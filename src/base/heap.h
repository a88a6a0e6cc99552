// The process's heap policy, set once at start.
#pragma once

namespace base {

// The C library hands freed memory at the top of the heap back to the
// system once it passes a threshold that it moves by itself; a PDF being
// written (cairo takes and frees some hundred kilobytes a page) then pays a
// page fault for every page of that memory again, a quarter of its time. A
// fixed threshold of 8 MB keeps that much freed memory for the next page;
// the peak stays what the work needs. Call before the first allocations
// that matter (main does).
void keep_freed_heap();

}  // namespace base
