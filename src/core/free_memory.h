// Handing the allocator's free pages back to the system.
#pragma once

namespace quenza {

// The executable runs on jemalloc (app/allocator/), the tests and the
// sanitizer build on glibc's malloc: this purges jemalloc's arenas when the
// process has it and calls glibc's malloc_trim otherwise, which would do
// nothing for memory jemalloc holds.
void give_free_memory_back();

}  // namespace quenza
