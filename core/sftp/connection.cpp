#include "sftp/connection.h"

#include <sys/socket.h>

#include "common/error.h"
#include "sftp/job_queue.h"
#include "sftp/remote_ops.h"
#include "sftp/ssh_errors.h"

namespace skelvane::sftp {
namespace {

// Closes sent but not answered yet; past this many (a server that stopped answering), the
// oldest is waited for.
constexpr size_t kMaxClosing = 8;
// What a cleanup after a failure (the closes still out, the SFTP subsystem's end) and the end
// of the connection wait for each call: their answers may never come.
constexpr long kCleanupWaitMs = 1000;

}  // namespace

bool Connection::closing() const { return jobs_ && jobs_->closed(); }

int Connection::close_fd() const { return jobs_ ? jobs_->close_fd() : -1; }

void Connection::watch_close(const JobReceiver* jobs) {
  jobs_ = jobs;
  libssh2_session_set_wakeup(session(), jobs->close_fd(), static_cast<long>(limits_.after_close.count()));
}

long Connection::usual_timeout() const {
  return closing() ? static_cast<long>(limits_.after_close.count()) : 0;
}

Connection::~Connection() {
  libssh2_session_set_timeout(session(), kCleanupWaitMs);
  collect_closes(true);
  sftp_.reset();
}

void Connection::reset_sftp() {
  // The handles of closes still out belong to the subsystem that goes.
  libssh2_session_set_timeout(session(), kCleanupWaitMs);
  collect_closes(true);
  sftp_.reset();
  libssh2_session_set_timeout(session(), usual_timeout());
}

void Connection::end(std::string text) {
  ended_ = std::move(text);
  // Nothing more is read, so nothing of the SFTP subsystem's end waits for the server.
  ::shutdown(socket(), SHUT_RDWR);
  reset_sftp();
}

std::string Connection::failure_text(LIBSSH2_SFTP* sftp) {
  int code = libssh2_session_last_errno(session());
  if (code != LIBSSH2_ERROR_SFTP_PROTOCOL && code != LIBSSH2_ERROR_NONE && !failed_) {
    // The job ends: the handles it still closes on its way out wait a moment only.
    failed_ = code;
    libssh2_session_set_timeout(session(), kCleanupWaitMs);
  }
  if (ended_) return *ended_;
  switch (code) {
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
      return peer_silent_text(limits_);
    case LIBSSH2_ERROR_SFTP_HELD_BOUND:
      return held_answers_text(limits_);
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
      return channel_closed_text();
    case LIBSSH2_ERROR_TIMEOUT:
      // Once the connection is closed, only its wake-up ends a call by time.
      if (closing()) return kConnectionClosed;
      break;
    default:
      break;
  }
  return library_error(session(), sftp);
}

std::string Connection::sftp_error() { return failure_text(sftp_.get()); }

std::string Connection::session_error() { return failure_text(nullptr); }

void Connection::begin_job() {
  collect_closes(false);
  failed_.reset();
  libssh2_session_set_timeout(session(), usual_timeout());
  libssh2_session_set_last_error(session(), 0, nullptr);
}

void Connection::after_failure() {
  int code = failed_.value_or(libssh2_session_last_errno(session()));
  failed_.reset();
  if (code == LIBSSH2_ERROR_SFTP_HELD_BOUND && !ended_) {
    end(held_answers_text(limits_));
  } else if (code != LIBSSH2_ERROR_SFTP_PROTOCOL && code != LIBSSH2_ERROR_NONE) {
    reset_sftp();
  }
  libssh2_session_set_timeout(session(), usual_timeout());
}

void Connection::close_later(SftpHandlePtr handle) {
  if (!handle) return;
  int rc;
  bool stalled;
  {
    WithoutWaiting nb(session());
    rc = libssh2_sftp_close_handle(handle.get());
    stalled = nb.sending_stalled();
  }
  if (rc != LIBSSH2_ERROR_EAGAIN) {
    (void)handle.release();  // answered at once: the library has freed it
  } else if (stalled) {
    // Its packet is still going out, and nothing else may go out before it: finish it here.
    libssh2_sftp_close_handle(handle.release());
  } else {
    closing_.push_back(std::move(handle));
  }
  if (closing_.size() > kMaxClosing) {
    libssh2_sftp_close_handle(closing_.front().release());
    closing_.erase(closing_.begin());
  }
  libssh2_session_set_last_error(session(), 0, nullptr);
}

void Connection::collect_closes(bool wait) {
  if (closing_.empty()) return;
  if (wait) {
    for (SftpHandlePtr& h : closing_) libssh2_sftp_close_handle(h.release());
    closing_.clear();
  } else {
    WithoutWaiting nb(session());
    std::erase_if(closing_, [](SftpHandlePtr& h) {
      if (libssh2_sftp_close_handle(h.get()) == LIBSSH2_ERROR_EAGAIN) return false;
      (void)h.release();
      return true;
    });
  }
  libssh2_session_set_last_error(session(), 0, nullptr);
}

char* Connection::scratch(size_t size) {
  if (size > scratch_size_) {
    scratch_.reset(new char[size]);
    scratch_size_ = size;
  }
  return scratch_.get();
}

LIBSSH2_SFTP* Connection::sftp() {
  if (!sftp_) {
    sftp_.reset(libssh2_sftp_init(session_.get()));
    if (!sftp_) throw Error(session_error());
    libssh2_sftp_hold_bound(sftp_.get(), limits_.held_answers);
    sftp_window_ = libssh2_channel_window_write(libssh2_sftp_get_channel(sftp_.get()));
  }
  return sftp_.get();
}

}  // namespace skelvane::sftp
