/*
 * Writes a buffer out in a loop, shrinking the view by what each write took.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace skelvane::platform {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    // The interrupted write took nothing, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return kWroteNothing;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace skelvane::platform
