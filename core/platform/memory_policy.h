// How the process's freed memory goes back to the system.
//
// glibc's thresholds are left to adjust themselves: once a block above the mmap threshold (128
// KiB at first) is freed, blocks up to its size come from an arena, so a flood's batches and
// SFTP's 255 KiB packets are not each a fresh mapping, faulted in page by page and unmapped
// again (fixing the thresholds cost a third of terminal throughput and half of download speed).
// What is freed into an arena stays there, though, until its top alone passes the trim
// threshold, which has risen as well, and malloc_trim gives back the top of the main arena only:
// each thread's arena of its own kept what its thread had used at most, 20 flooding sessions
// 110-120 MB after they were closed. So every thread allocates from the main arena, and
// whoever ends a burst of work (a session, a flood, a large transfer) hands the free pages back.
#pragma once

namespace skelvane::platform {

// Every thread started from now on allocates from the main arena. Called first thing in main,
// before any thread exists (a thread that has allocated keeps the arena it had).
void use_one_allocator_arena();

// Hands the free pages of the main arena back to the system (malloc_trim), its top and the
// free blocks inside it.
void return_freed_memory_to_system();

}  // namespace skelvane::platform
