#include "platform/memory_policy.h"

#include <malloc.h>

namespace skelvane::platform {

void return_freed_memory_to_system() {
  // glibc's own starting values, kept: setting them ends the dynamic adjustment.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

}  // namespace skelvane::platform
