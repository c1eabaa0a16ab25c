#include "sftp/worker.h"

#include <exception>

#include "platform/memory_policy.h"
#include "sftp/connection.h"
#include "sftp/listing.h"
#include "sftp/remote_ops.h"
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
    // A session-level failure (a lost or silent server) can leave the SFTP subsystem half-way
    // through a request; the next job starts a fresh one.
    connection.after_failure();
    if (job.answer) job.answer->failed(e.what());
  }
}

void run_job(Connection& c, SftpJob& job) {
  c.begin_job();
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

}  // namespace

void sftp_worker_loop(Connection& connection, JobReceiver& jobs, const NetworkLimits& limits) {
  connection.watch_close(&jobs);
  for (;;) {
    std::optional<SftpJob> job;
    auto status = jobs.receive(limits.keepalive, job);
    if (status == JobReceiver::Status::kClosed) return;
    if (status == JobReceiver::Status::kIdle) {
      int next = 0;
      libssh2_keepalive_send(connection.session(), &next);
      connection.collect_closes(false);
      // Not between the files of a folder, which follow each other at once: faulting a large
      // transfer's 10 MiB in again took 33 ms here, longer than a 3 MiB file takes on loopback.
      if (connection.take_large_job()) platform::return_freed_memory_to_system();
      continue;
    }
    run_job(connection, *job);
  }
}

}  // namespace skelvane::sftp
