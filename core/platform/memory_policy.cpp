#include "platform/memory_policy.h"

#include <malloc.h>

namespace skelvane::platform {

void return_freed_memory_to_system() {
  // Either call alone also ends the dynamic adjustment; both values are glibc's own defaults
  // but for the trim, which a little higher saves mapping the same top again and again.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

}  // namespace skelvane::platform
