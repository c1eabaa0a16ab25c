// How the process's freed memory goes back to the system. glibc's thresholds adjust themselves:
// once a block above 128 KiB is freed, blocks up to its size come from an arena instead of a
// mapping each (fixing them made every SFTP packet and output batch a fresh mapping, faulted in
// and unmapped again). An arena then keeps what is freed into it, and malloc_trim gives back
// the top of the main arena only, so every thread allocates from that one, and whoever ends a
// burst of work (a flood, a session, a large transfer) hands the free pages back.
#pragma once

namespace skelvane::platform {

// Every thread started from now on allocates from the main arena; the thresholds stay dynamic.
// Called first thing in main, before any thread exists: a thread that has allocated keeps the
// arena it had.
void use_one_allocator_arena();

// Hands the main arena's free pages back to the system: its top and the free blocks inside it.
void return_freed_memory_to_system();

}  // namespace skelvane::platform
