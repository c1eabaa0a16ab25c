// Owners of libssh2 handles: every handle the SFTP side opens lives in one of these, so no path
// (a failed step, an exception, a dropped job) can leak or double-free one.
#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>

#include "common/unique_fd.h"

namespace skelvane::sftp {

struct SessionFree {
  void operator()(LIBSSH2_SESSION* s) const { libssh2_session_free(s); }
};
struct SftpShutdown {
  void operator()(LIBSSH2_SFTP* s) const { libssh2_sftp_shutdown(s); }
};
struct SftpHandleClose {
  void operator()(LIBSSH2_SFTP_HANDLE* h) const { libssh2_sftp_close_handle(h); }
};
struct ChannelFree {
  void operator()(LIBSSH2_CHANNEL* c) const { libssh2_channel_free(c); }
};

using SessionPtr = std::unique_ptr<LIBSSH2_SESSION, SessionFree>;
using SftpPtr = std::unique_ptr<LIBSSH2_SFTP, SftpShutdown>;
using SftpHandlePtr = std::unique_ptr<LIBSSH2_SFTP_HANDLE, SftpHandleClose>;
using ChannelPtr = std::unique_ptr<LIBSSH2_CHANNEL, ChannelFree>;

// A library session with the socket it runs on. The session is freed before its socket closes
// (members are destroyed in reverse order), and no disconnect message is sent first.
struct Session {
  UniqueFd socket;
  SessionPtr handle;

  LIBSSH2_SESSION* get() const { return handle.get(); }
};

// Starts the library once per process; safe to call from any thread.
void ensure_libssh2_started();

}  // namespace skelvane::sftp
