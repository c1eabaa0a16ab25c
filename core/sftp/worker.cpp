#include "sftp/worker.h"

#include <exception>

#include "common/error.h"
#include "sftp/listing.h"
#include "sftp/remote_ops.h"
#include "sftp/ssh_errors.h"
#include "sftp/transfers.h"

namespace skelvane::sftp {
namespace {

// Runs `body` and puts its outcome on the job's answer, when there is one.
template <typename Job, typename Body>
void answer_with(Connection& connection, Job& job, Body body) {
  try {
    auto value = body();
    if (job.answer) job.answer->done(std::move(value));
  } catch (const std::exception& e) {
    // A session-level failure (a lost or timed-out connection) can leave the SFTP subsystem
    // half-way through a request; the next job starts a fresh one.
    int code = libssh2_session_last_errno(connection.session());
    if (code != LIBSSH2_ERROR_SFTP_PROTOCOL && code != LIBSSH2_ERROR_NONE) connection.reset_sftp();
    if (job.answer) job.answer->failed(e.what());
  }
}

void run_job(Connection& c, SftpJob& job) {
  c.collect_closes(false);
  libssh2_session_set_last_error(c.session(), 0, nullptr);
  std::visit(
      [&](auto& j) {
        using J = std::decay_t<decltype(j)>;
        if constexpr (std::is_same_v<J, ListJob>) {
          answer_with(c, j, [&] { return list_remote(c, j.path); });
        } else if constexpr (std::is_same_v<J, DownloadJob>) {
          answer_with(c, j, [&] { return download(c, j); });
        } else if constexpr (std::is_same_v<J, DownloadToJob>) {
          download_to(c, j);
        } else if constexpr (std::is_same_v<J, UploadJob>) {
          answer_with(c, j, [&] {
            upload(c, j);
            return Done{};
          });
        } else if constexpr (std::is_same_v<J, UploadFileJob>) {
          upload_file(c, j);
        } else if constexpr (std::is_same_v<J, DeleteJob>) {
          answer_with(c, j, [&] {
            remove_remote(c, j.path, j.is_dir);
            return Done{};
          });
        } else if constexpr (std::is_same_v<J, RenameJob>) {
          answer_with(c, j, [&] {
            rename_remote(c, j.old_path, j.new_path);
            return Done{};
          });
        } else if constexpr (std::is_same_v<J, MkdirJob>) {
          answer_with(c, j, [&] {
            mkdir_remote(c, j.path);
            return Done{};
          });
        } else if constexpr (std::is_same_v<J, MkdirAllJob>) {
          answer_with(c, j, [&] {
            mkdir_all_remote(c, j.path);
            return Done{};
          });
        } else {
          answer_with(c, j, [&] { return exec_remote(c, j.command); });
        }
      },
      job);
}

// Closes sent but not answered yet; past this many (a server that stopped answering), the
// oldest is waited for.
constexpr size_t kMaxClosing = 8;

}  // namespace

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

void check_remote_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw Error(nul_in_path_text());
}

void sftp_worker_loop(Connection& connection, JobReceiver& jobs, const NetworkLimits& limits) {
  for (;;) {
    std::optional<SftpJob> job;
    auto status = jobs.receive(limits.keepalive, job);
    if (status == JobReceiver::Status::kClosed) return;
    if (status == JobReceiver::Status::kIdle) {
      int next = 0;
      libssh2_keepalive_send(connection.session(), &next);
      connection.collect_closes(false);
      continue;
    }
    run_job(connection, *job);
  }
}

}  // namespace skelvane::sftp
