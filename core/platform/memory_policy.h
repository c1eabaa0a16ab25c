// How the process's allocator gives memory back to the system.
#pragma once

namespace skelvane::platform {

// Fixes glibc's thresholds so that freed memory goes back to the system. Left to itself, glibc
// raises its mmap and trim thresholds after each large block is freed (up to 32 and 64 MiB),
// after which the large texts a terminal flood passes through its threads are carved from
// those threads' arenas, and what they free stays there for good: 20 sessions that each
// printed 30 MB kept the program 400-460 MB above its idle size after they were closed. With
// fixed thresholds a large block is mapped on its own and unmapped when freed, and an arena
// gives back the free space at its top.
void return_freed_memory_to_system();

}  // namespace skelvane::platform
