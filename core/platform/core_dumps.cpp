#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace skelvane::platform {
namespace {

// Written once in main before any thread exists; read by forked children only.
struct rlimit g_started_with {};
bool g_lowered = false;

}  // namespace

void forbid_core_dumps() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Non-dumpable alone still dumps where fs.suid_dumpable is 1 or 2; a soft limit of 0 stops
  // core files there too. The hard limit stays, so a child may raise its own again.
  if (getrlimit(RLIMIT_CORE, &g_started_with) != 0) return;
  struct rlimit none = {.rlim_cur = 0, .rlim_max = g_started_with.rlim_max};
  g_lowered = setrlimit(RLIMIT_CORE, &none) == 0;
}

void restore_core_limit_in_child() {
  if (g_lowered) setrlimit(RLIMIT_CORE, &g_started_with);
}

}  // namespace skelvane::platform
