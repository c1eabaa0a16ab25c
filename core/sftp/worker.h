// The worker of one SFTP connection: runs the queued jobs one at a time, in order, on the
// connection's own thread. It keeps one SFTP subsystem open across jobs (opened again after a
// failure) and the owner names it has looked up.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "sftp/connect_params.h"
#include "sftp/job_queue.h"
#include "sftp/ssh_handles.h"

namespace skelvane::sftp {

// What the jobs of one connection share.
class Connection {
public:
  explicit Connection(Session session) : session_(std::move(session)) {}
  ~Connection();  // the SFTP subsystem goes before the session it runs on

  LIBSSH2_SESSION* session() const { return session_.get(); }
  // The socket the session runs on (a TCP connection, or one end of the tunnel's socket pair).
  int socket() const { return session_.socket.get(); }
  // The connection's SFTP subsystem, started when there is none. Throws Error.
  LIBSSH2_SFTP* sftp();
  // The server's window on the SFTP channel as it opened (the library does not keep the
  // initial size of a channel we opened). 0 before the subsystem is started.
  unsigned long sftp_window() const { return sftp_window_; }
  // Drops the SFTP subsystem after a failure that may have left it in a broken state.
  void reset_sftp() { sftp_.reset(); }
  // The text of the last failure of a call on the SFTP subsystem.
  std::string sftp_error();
  std::unordered_map<uint32_t, std::string>& owners() { return owners_; }

private:
  Session session_;
  SftpPtr sftp_;
  unsigned long sftp_window_ = 0;
  std::unordered_map<uint32_t, std::string> owners_;  // uid -> name ("" when the host has none)
};

// Runs jobs until the queue is closed and empty. Sends keepalives while idle.
void sftp_worker_loop(Connection& connection, JobReceiver& jobs, const NetworkLimits& limits);

// Throws Error nul_in_path_text() when `path` holds a NUL character.
void check_remote_path(const std::string& path);

}  // namespace skelvane::sftp
