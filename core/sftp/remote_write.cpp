#include "sftp/remote_write.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/error.h"
#include "sftp/ssh_errors.h"
#include "sftp/worker.h"

namespace skelvane::sftp {
namespace {

// The server acknowledges a write once it has taken the whole request, a little after it has
// widened the window for its first bytes: without this margin the acknowledgements, not the
// window, would bound what is in flight.
constexpr size_t kPastWindow = 1024 * 1024;

// The library answers 0 when the window is used up and everything it sent is acknowledged,
// instead of waiting for the server's window adjustment; wait for it here, as long as any
// blocking call of the session may wait. An sshd with Nagle on holds that small packet until
// our ACK of its previous one, which the kernel delays up to 40 ms while we send nothing:
// ask for it at once.
void wait_for_window(Connection& c) {
  static constexpr int kOne = 1;
  ::setsockopt(c.socket(), IPPROTO_TCP, TCP_QUICKACK, &kOne, sizeof kOne);
  long timeout = libssh2_session_get_timeout(c.session());
  pollfd p{c.socket(), POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeout > 0 ? static_cast<int>(timeout) : -1);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    libssh2_session_set_last_error(c.session(), LIBSSH2_ERROR_TIMEOUT, "Timed out waiting on socket");
    throw Error(c.sftp_error());
  }
}

}  // namespace

size_t upload_in_flight(Connection& c) {
  c.sftp();
  return std::min(c.sftp_window() + kPastWindow, kMaxUploadInFlight);
}

size_t write_acknowledged(Connection& c, LIBSSH2_SFTP_HANDLE* h, const char* data, size_t size) {
  LIBSSH2_CHANNEL* channel = libssh2_sftp_get_channel(c.sftp());
  for (;;) {
    ssize_t n = libssh2_sftp_write(h, data, size);
    if (n < 0) throw Error(c.sftp_error());
    if (n > 0) return static_cast<size_t>(n);
    if (libssh2_channel_window_write(channel) != 0) throw Error("failed to write whole buffer");
    wait_for_window(c);
  }
}

}  // namespace skelvane::sftp
