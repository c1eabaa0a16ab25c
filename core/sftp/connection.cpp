#include "sftp/connection.h"

#include "common/error.h"
#include "sftp/job_queue.h"
#include "sftp/ssh_errors.h"

namespace skelvane::sftp {
namespace {

// Closes sent but not answered yet; past this many (a server that stopped answering), the
// oldest is waited for.
constexpr size_t kMaxClosing = 8;

}  // namespace

bool Connection::closing() const { return jobs_ && jobs_->closed(); }

Connection::~Connection() {
  collect_closes(true);
  sftp_.reset();
}

void Connection::reset_sftp() {
  // The handles of closes still out belong to the subsystem that goes. After a failure their
  // answers may never come: they are waited for a moment only.
  constexpr long kResetWaitMs = 1000;
  long timeout = libssh2_session_get_timeout(session());
  libssh2_session_set_timeout(session(), timeout > 0 && timeout < kResetWaitMs ? timeout : kResetWaitMs);
  collect_closes(true);
  libssh2_session_set_timeout(session(), timeout);
  sftp_.reset();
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
    if (!sftp_) throw Error(library_error(session_.get()));
    sftp_window_ = libssh2_channel_window_write(libssh2_sftp_get_channel(sftp_.get()));
  }
  return sftp_.get();
}

std::string Connection::sftp_error() { return library_error(session_.get(), sftp_.get()); }

}  // namespace skelvane::sftp
