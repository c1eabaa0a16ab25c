#include "sftp/opening_watch.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "sftp/ssh_errors.h"

namespace skelvane::sftp {

OpeningWatch::OpeningWatch(const NetworkLimits& limits, TimeSource now)
    : limits_(limits), now_(std::move(now)), deadline_(now_() + limits.opening) {}

ssize_t OpeningWatch::recv_before_deadline(libssh2_socket_t fd, void* buffer, size_t length, int flags,
                                           void** abstract) {
  auto* self = static_cast<OpeningWatch*>(*abstract);
  if (self && self->now_() >= self->deadline_) {
    self->read_refused_ = true;
    return -ETIMEDOUT;
  }
  // As the library's own read: an interrupted or empty read is one to try again.
  ssize_t n = ::recv(fd, buffer, length, flags);
  if (n >= 0) return n;
  int err = errno;
  return -(err == EINTR || err == EWOULDBLOCK ? EAGAIN : err);
}

void OpeningWatch::watch(LIBSSH2_SESSION* session) {
  *libssh2_session_abstract(session) = this;
  // Every session starts with the library's own read, the one release() puts back.
  plain_recv_ = libssh2_session_callback_set2(
      session, LIBSSH2_CALLBACK_RECV,
      reinterpret_cast<libssh2_cb_generic*>(&OpeningWatch::recv_before_deadline));
}

void OpeningWatch::release(LIBSSH2_SESSION* session) const {
  libssh2_session_callback_set2(session, LIBSSH2_CALLBACK_RECV, plain_recv_);
  *libssh2_session_abstract(session) = nullptr;
  // Once open, no call ends by time while the server answers its keepalives.
  libssh2_session_set_timeout(session, 0);
}

std::chrono::milliseconds OpeningWatch::left() const {
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now_());
  return std::max(rest, std::chrono::milliseconds(0));
}

void OpeningWatch::before_call(LIBSSH2_SESSION* session) {
  std::chrono::milliseconds rest = left();
  call_capped_ = rest < limits_.session;
  // 0 would mean no time-out at all.
  long ms = static_cast<long>(std::max<long long>(1, std::min(rest, limits_.session).count()));
  libssh2_session_set_timeout(session, ms);
}

bool OpeningWatch::expired(LIBSSH2_SESSION* session) const {
  if (read_refused_ || now_() >= deadline_) return true;
  return call_capped_ && libssh2_session_last_errno(session) == LIBSSH2_ERROR_TIMEOUT;
}

std::string OpeningWatch::failure_text(LIBSSH2_SESSION* session) const {
  return expired(session) ? opening_timed_out_text(limits_) : library_error(session);
}

}  // namespace skelvane::sftp
