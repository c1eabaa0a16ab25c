// The deadline of a connection's whole opening (every leg's handshake and authentication, and
// the tunnel's channel). The library's own time-out counts only while it waits for the socket,
// so a peer that keeps sending (lines before its version line, say) could hold a blocking call
// for ever; while a session is watched, each of its socket reads fails once the deadline has
// passed, and each call's time-out is what is left of it.
#pragma once

#include <libssh2.h>

#include <chrono>
#include <functional>
#include <string>

#include "sftp/network_limits.h"

namespace skelvane::sftp {

class OpeningWatch {
public:
  using Clock = std::chrono::steady_clock;
  // Where the watch reads the time (tests hand it a clock of their own).
  using TimeSource = std::function<Clock::time_point()>;

  // The deadline is limits.opening from now.
  explicit OpeningWatch(const NetworkLimits& limits, TimeSource now = Clock::now);
  OpeningWatch(const OpeningWatch&) = delete;
  OpeningWatch& operator=(const OpeningWatch&) = delete;

  // Puts `session`'s socket reads under the deadline until release(session).
  void watch(LIBSSH2_SESSION* session);
  // Gives `session` back its plain reads, and no per-call time-out (network_limits.h).
  void release(LIBSSH2_SESSION* session) const;
  // Sets the time-out of the next blocking call on `session` to what is left (at most the
  // limits' per-call one).
  void before_call(LIBSSH2_SESSION* session);
  // Whether the deadline is what ended the last failed call.
  bool expired(LIBSSH2_SESSION* session) const;
  // The text of a failed call on `session`: the time-out text once the deadline ended it, else
  // the library's.
  std::string failure_text(LIBSSH2_SESSION* session) const;
  // What is left of the opening (zero once past).
  std::chrono::milliseconds left() const;

private:
  static ssize_t recv_before_deadline(libssh2_socket_t fd, void* buffer, size_t length, int flags,
                                      void** abstract);

  NetworkLimits limits_;
  TimeSource now_;
  Clock::time_point deadline_;
  libssh2_cb_generic* plain_recv_ = nullptr;
  bool read_refused_ = false;  // a socket read came past the deadline
  bool call_capped_ = false;   // the last call's time-out was what was left of the deadline
};

}  // namespace skelvane::sftp
