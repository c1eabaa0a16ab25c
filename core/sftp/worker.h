// The worker of one SFTP connection: runs the queued jobs one at a time, in order, on the
// connection's own thread, and sends keepalives while it waits. What the jobs share is the
// Connection (connection.h).
#pragma once

#include "sftp/job_queue.h"
#include "sftp/network_limits.h"

namespace skelvane::sftp {

class Connection;

// Runs jobs until the queue is closed and empty. Sends keepalives while idle.
void sftp_worker_loop(Connection& connection, JobReceiver& jobs, const NetworkLimits& limits);

}  // namespace skelvane::sftp
