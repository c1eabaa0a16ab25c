#include "platform/memory_policy.h"

#include <malloc.h>

namespace skelvane::platform {

// Setting M_ARENA_MAX, unlike setting a threshold, leaves the thresholds' adjustment on.
void use_one_allocator_arena() { mallopt(M_ARENA_MAX, 1); }

void return_freed_memory_to_system() { malloc_trim(0); }

}  // namespace skelvane::platform
