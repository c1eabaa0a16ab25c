// The bounded job queue of one connection: many senders (in practice the table's one entry),
// one receiver (the worker). A sender never waits: a full queue refuses the job, so a server
// that stopped answering holds no request (and no event loop) behind it. The receiver still
// gets the jobs already queued after the last sender went, and only then sees the queue closed.
// The close is also told by a descriptor that turns readable, so a wait for the network can
// watch for it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "sftp/sftp_job.h"

namespace skelvane::sftp {

struct JobQueueCore;

class JobSender {
public:
  JobSender() = default;
  explicit JobSender(std::shared_ptr<JobQueueCore> core);
  JobSender(JobSender&&) noexcept = default;
  JobSender& operator=(JobSender&& other) noexcept;
  ~JobSender();

  enum class Sent { kQueued, kFull, kClosed };
  // Queues `job` (moved from only when kQueued); kFull when the queue holds its capacity
  // already, kClosed when the receiver is gone.
  Sent send(SftpJob& job);

private:
  void release();
  std::shared_ptr<JobQueueCore> core_;
};

class JobReceiver {
public:
  JobReceiver() = default;
  explicit JobReceiver(std::shared_ptr<JobQueueCore> core) : core_(std::move(core)) {}
  JobReceiver(JobReceiver&&) noexcept = default;
  JobReceiver& operator=(JobReceiver&&) noexcept = delete;
  ~JobReceiver();  // drops the jobs still queued, so their requests are rejected

  enum class Status { kJob, kIdle, kClosed };
  // Waits up to `idle` for the next job.
  Status receive(std::chrono::milliseconds idle, std::optional<SftpJob>& job);
  // Whether every sender is gone: the connection was closed (jobs may still be queued). Cheap
  // enough to ask between any two library calls.
  bool closed() const;
  // A descriptor that turns readable (and stays so) once every sender is gone; never read.
  int close_fd() const;

private:
  std::shared_ptr<JobQueueCore> core_;
};

inline constexpr size_t kJobQueueCapacity = 32;

std::pair<JobSender, JobReceiver> make_job_queue(size_t capacity = kJobQueueCapacity);

}  // namespace skelvane::sftp
