#include "sftp/remote_write.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/error.h"
#include "sftp/connection.h"
#include "sftp/ssh_errors.h"

namespace skelvane::sftp {
namespace {

// The library answers 0 when the window is used up and everything it sent is acknowledged,
// instead of waiting for the server's window adjustment; wait for it here as the library's own
// waits do (network_limits.h): keepalives every interval, failed once that many intervals go by
// with nothing from the server, woken by the connection's close, after which the wait lasts at
// most after_close. An sshd with Nagle on holds that small packet until our ACK of its previous
// one, which the kernel delays up to 40 ms while we send nothing: ask for it at once.
void wait_for_window(Connection& c) {
  using Clock = std::chrono::steady_clock;
  static constexpr int kOne = 1;
  ::setsockopt(c.socket(), IPPROTO_TCP, TCP_QUICKACK, &kOne, sizeof kOne);
  const NetworkLimits& limits = c.limits();
  const Clock::time_point start = Clock::now();
  unsigned misses = 0;
  for (;;) {
    int next = 0;
    if (libssh2_keepalive_send(c.session(), &next) != 0) throw Error(c.sftp_error());
    long wait = next > 0 ? next * 1000L : -1;
    bool closed = c.closing();
    if (closed) {
      auto left =
          limits.after_close - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (left.count() <= 0) {
        libssh2_session_set_last_error(c.session(), LIBSSH2_ERROR_TIMEOUT, "API timeout expired");
        throw Error(c.sftp_error());
      }
      wait =
          wait < 0 ? static_cast<long>(left.count()) : std::min<long>(wait, static_cast<long>(left.count()));
    }
    pollfd p[2] = {{c.socket(), POLLIN, 0}, {c.close_fd(), POLLIN, 0}};
    int rc = ::poll(p, closed || c.close_fd() < 0 ? 1 : 2, static_cast<int>(wait));
    if (rc < 0 && errno != EINTR) throw Error(os_error_text(errno));
    if (rc > 0 && p[0].revents != 0) return;  // the next write takes in what came
    if (rc == 0 && !closed && next > 0 && limits.keepalive_misses > 0 &&
        ++misses >= limits.keepalive_misses) {
      libssh2_session_set_last_error(c.session(), LIBSSH2_ERROR_SOCKET_TIMEOUT,
                                     "The server stopped answering keepalives");
      throw Error(c.sftp_error());
    }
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
