// What the jobs of one SFTP connection share: its session, one SFTP subsystem kept open across
// jobs (opened again after a failure), the owner names it has looked up, the handles whose
// close it has sent without waiting for the server's answer, and the texts of failed library
// calls. The loop that runs the jobs lives in worker.h, the connection's opening and closing in
// connections.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sftp/network_limits.h"
#include "sftp/ssh_handles.h"

namespace skelvane::sftp {

// What the jobs of one connection share.
class JobReceiver;

class Connection {
public:
  explicit Connection(Session session, const NetworkLimits& limits = NetworkLimits{})
      : session_(std::move(session)), limits_(limits) {}
  ~Connection();  // the SFTP subsystem goes before the session it runs on

  const NetworkLimits& limits() const { return limits_; }
  // Tells the jobs when the connection has been closed (the page closed or replaced it), and
  // wakes a library call waiting then (network_limits.h says what it may still wait).
  void watch_close(const JobReceiver* jobs);
  // Whether it has: a listing or a command still running then stops (nobody is left to show it).
  bool closing() const;
  // The descriptor that turns readable when it is closed (-1 before watch_close).
  int close_fd() const;

  LIBSSH2_SESSION* session() const { return session_.get(); }
  // The socket the session runs on (a TCP connection, or one end of the tunnel's socket pair).
  int socket() const { return session_.socket.get(); }
  // The connection's SFTP subsystem, started when there is none. Throws Error.
  LIBSSH2_SFTP* sftp();
  // The server's window on the SFTP channel as it opened (the library does not keep the
  // initial size of a channel we opened). 0 before the subsystem is started.
  unsigned long sftp_window() const { return sftp_window_; }
  // Drops the SFTP subsystem after a failure that may have left it in a broken state.
  void reset_sftp();
  // The text of the last failure of a call on the SFTP subsystem (sftp_error) or on the session
  // (session_error): the library's text, or the connection's own for a server that stopped
  // answering, closed the SFTP channel or sent more answers than are kept, a call ended by the
  // close, and every failure once the connection has ended. A failure of the session itself
  // (not an SFTP status) also caps what the failing job's way out may wait at a second.
  std::string sftp_error();
  std::string session_error();
  // Before a job: takes the answers of closes that came, clears the last failure.
  void begin_job();
  // After a job failed: ends the connection when the server sent more answers than are kept,
  // drops the SFTP subsystem after any other failure of the session, and gives the calls of the
  // next job their usual waits.
  void after_failure();
  std::unordered_map<uint32_t, std::string>& owners() { return owners_; }

  // Sends the close of a handle whose outcome nobody needs (a file that was only read, a folder
  // that was listed) without waiting for the server's answer: the server answers requests in
  // order, so that answer has arrived by the time a later request of ours is answered, and the
  // library finds it then. The library's close state lives in the handle, so other requests go
  // on meanwhile.
  void close_later(SftpHandlePtr handle);
  // Takes the answers of closes sent by close_later; with `wait`, waits for those still out.
  void collect_closes(bool wait);

  // A buffer of at least `size` bytes kept across jobs (never shrunk; its content is left over
  // from the job before).
  char* scratch(size_t size);

  // A large transfer or listing has left the library's packets, its copy blocks or its entries
  // free in the allocator; they stay there for the next job and go back to the system once the
  // connection is idle.
  void note_large_job() { large_job_ = true; }
  // Whether one has since the last call.
  bool take_large_job() { return std::exchange(large_job_, false); }

private:
  std::string failure_text(LIBSSH2_SFTP* sftp);
  // Ends the connection for good: the socket is shut down, the SFTP subsystem and what it held
  // go, and every later call fails with `text`.
  void end(std::string text);
  // The per-call time-out of the library outside cleanups: none while open, after_close once
  // closed.
  long usual_timeout() const;

  Session session_;
  NetworkLimits limits_;
  const JobReceiver* jobs_ = nullptr;
  std::optional<std::string> ended_;
  std::optional<int> failed_;  // the session-level failure of the running job
  SftpPtr sftp_;
  unsigned long sftp_window_ = 0;
  std::unordered_map<uint32_t, std::string> owners_;  // uid -> name ("" when the host has none)
  std::vector<SftpHandlePtr> closing_;                // closes sent, answers not taken yet
  std::unique_ptr<char[]> scratch_;
  size_t scratch_size_ = 0;
  bool large_job_ = false;
};

// Session calls made while this lives return LIBSSH2_ERROR_EAGAIN instead of waiting: a request
// goes out and its answer is taken by a later call in blocking mode (the library keeps each
// request kind's state until then).
class WithoutWaiting {
public:
  explicit WithoutWaiting(LIBSSH2_SESSION* session) : session_(session) {
    libssh2_session_set_blocking(session_, 0);
  }
  ~WithoutWaiting() { libssh2_session_set_blocking(session_, 1); }
  WithoutWaiting(const WithoutWaiting&) = delete;
  WithoutWaiting& operator=(const WithoutWaiting&) = delete;
  // True when a packet the library began to send is still waiting for room in the socket: no
  // other request may be sent before the call that began it completes it.
  bool sending_stalled() const {
    return (libssh2_session_block_directions(session_) & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0;
  }

private:
  LIBSSH2_SESSION* session_;
};

}  // namespace skelvane::sftp
