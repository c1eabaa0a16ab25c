/*
 * Passes jobs from senders to one receiver through a core that both ends share and a mutex guards.
 * Each sender counts itself in; the last one to go sets a flag and makes an eventfd readable, so
 * the receiver can notice the close in the middle of a job without taking the lock. A receiver
 * that goes marks the core, which makes later sends answer kClosed, and drops what is still
 * queued.
 */
#include "sftp/job_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>

namespace skelvane::sftp {

struct JobQueueCore {
  explicit JobQueueCore(size_t cap) : capacity(cap), closed_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (closed_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~JobQueueCore() { ::close(closed_fd); }
  JobQueueCore(const JobQueueCore&) = delete;
  JobQueueCore& operator=(const JobQueueCore&) = delete;
  std::mutex mutex;
  std::condition_variable readable;
  std::deque<SftpJob> jobs;
  size_t capacity;
  size_t senders = 0;
  std::atomic<bool> no_senders{false};  // senders == 0 after the last one went, read without the lock
  bool receiver_alive = true;
  int closed_fd;  // readable once no_senders is set
};

JobSender::JobSender(std::shared_ptr<JobQueueCore> core) : core_(std::move(core)) {
  std::lock_guard lock(core_->mutex);
  ++core_->senders;
}

JobSender& JobSender::operator=(JobSender&& other) noexcept {
  if (this != &other) {
    // Counts this sender out of its old queue first. Moving the pointer alone would leave that
    // count too high, and its receiver would never see the close.
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

JobSender::~JobSender() { release(); }

void JobSender::release() {
  // A sender that was moved from holds no core, so its count, which went along with the move, is
  // not taken off twice.
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    // Changed under the lock, so the receiver cannot miss the wake-up between testing its
    // condition and going to sleep.
    if (--core_->senders == 0) {
      core_->no_senders.store(true, std::memory_order_release);
      uint64_t one = 1;
      // Only a counter at its maximum refuses, and one write is all there ever is.
      (void)!::write(core_->closed_fd, &one, sizeof one);
    }
  }
  core_->readable.notify_all();
  // Comes last, since it may free the core that the notify uses.
  core_.reset();
}

JobSender::Sent JobSender::send(SftpJob& job) {
  if (!core_) return Sent::kClosed;
  std::unique_lock lock(core_->mutex);
  if (!core_->receiver_alive) return Sent::kClosed;
  if (core_->jobs.size() >= core_->capacity) return Sent::kFull;
  core_->jobs.push_back(std::move(job));
  // Unlocked before the notify, so the woken receiver does not run straight into a held mutex.
  lock.unlock();
  core_->readable.notify_one();
  return Sent::kQueued;
}

JobReceiver::~JobReceiver() {
  if (!core_) return;
  std::deque<SftpJob> dropped;
  {
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    dropped.swap(core_->jobs);
  }
  // `dropped` goes here, outside the lock: each job's answer rejects its request.
}

JobReceiver::Status JobReceiver::receive(std::chrono::milliseconds idle, std::optional<SftpJob>& job) {
  std::unique_lock lock(core_->mutex);
  bool ready =
      core_->readable.wait_for(lock, idle, [&] { return !core_->jobs.empty() || core_->senders == 0; });
  if (!ready) return Status::kIdle;
  // The wait ended with nothing queued, which can only mean that no sender is left.
  if (core_->jobs.empty()) return Status::kClosed;
  job.emplace(std::move(core_->jobs.front()));
  core_->jobs.pop_front();
  return Status::kJob;
}

bool JobReceiver::closed() const { return core_ && core_->no_senders.load(std::memory_order_acquire); }

int JobReceiver::close_fd() const { return core_ ? core_->closed_fd : -1; }

std::pair<JobSender, JobReceiver> make_job_queue(size_t capacity) {
  auto core = std::make_shared<JobQueueCore>(capacity);
  // The sender counts itself in here; with a count of zero the first receive would answer kClosed.
  return {JobSender(core), JobReceiver(core)};
}

}  // namespace skelvane::sftp
