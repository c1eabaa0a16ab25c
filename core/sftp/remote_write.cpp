#include "sftp/remote_write.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/error.h"
#include "sftp/connection.h"
#include "sftp/ssh_errors.h"

namespace skelvane::sftp {
namespace {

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

// An sshd widens the window as it passes data on to its SFTP server, which acknowledges each
// write only once it has read and written the whole request: what waits in that server's input
// counts against our unacknowledged bytes but no longer against the window. Twice the window
// keeps the window, not the acknowledgements, the limit while that backlog stays below a window.
// A server may open the channel with a tiny window and widen it later: hand at least 1 MiB.
size_t upload_in_flight(Connection& c) {
  constexpr size_t kLeast = 1024 * 1024;
  c.sftp();
  return std::clamp(2 * static_cast<size_t>(c.sftp_window()), kLeast, kMaxUploadInFlight);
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
