/*
 * Reads and lowers the nice value of the calling thread alone, by passing its kernel thread id
 * where a process id usually goes.
 */
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace skelvane::platform {

int this_thread_nice() {
  // A nice value of -1 is valid, so only errno tells a failure apart.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno ? 0 : nice;
}

bool lower_this_thread_priority(int steps) {
  int nice = std::min(19, this_thread_nice() + steps);
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

}  // namespace skelvane::platform
