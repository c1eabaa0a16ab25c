// The lifecycle of SFTP connections: sftp_connect opens one on a thread of its own and stores
// its job queue in the table; sftp_disconnect (or a replacing connect) removes it, after which
// the worker runs what is still queued, ends and sends "sftp-disconnected".
#pragma once

#include "common/event_sink.h"
#include "connection/connect_params.h"
#include "sftp/network_limits.h"
#include "sftp/sftp_state.h"

namespace skelvane::sftp {

// Opens the connection and stores it under params.id. Blocks the calling thread (the
// dispatcher runs it as a task) until the connection thread reports. Throws Error with the
// opening's text, or "channel closed" when the thread ended without reporting.
void sftp_connect(SftpState& state, EventSink* events, const connection::ConnectParams& params,
                  const NetworkLimits& limits = NetworkLimits{});
void sftp_disconnect(SftpState& state, int64_t id);

}  // namespace skelvane::sftp
