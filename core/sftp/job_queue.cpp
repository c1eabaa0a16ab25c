#include "sftp/job_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace skelvane::sftp {

struct JobQueueCore {
  explicit JobQueueCore(size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable readable;
  std::deque<SftpJob> jobs;
  size_t capacity;
  size_t senders = 0;
  std::atomic<bool> no_senders{false};  // senders == 0 after the last one went, read without the lock
  bool receiver_alive = true;
};

JobSender::JobSender(std::shared_ptr<JobQueueCore> core) : core_(std::move(core)) {
  std::lock_guard lock(core_->mutex);
  ++core_->senders;
}

JobSender& JobSender::operator=(JobSender&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

JobSender::~JobSender() { release(); }

void JobSender::release() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0) core_->no_senders.store(true, std::memory_order_relaxed);
  }
  core_->readable.notify_all();
  core_.reset();
}

JobSender::Sent JobSender::send(SftpJob& job) {
  if (!core_) return Sent::kClosed;
  std::unique_lock lock(core_->mutex);
  if (!core_->receiver_alive) return Sent::kClosed;
  if (core_->jobs.size() >= core_->capacity) return Sent::kFull;
  core_->jobs.push_back(std::move(job));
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
  if (core_->jobs.empty()) return Status::kClosed;
  job.emplace(std::move(core_->jobs.front()));
  core_->jobs.pop_front();
  return Status::kJob;
}

bool JobReceiver::closed() const { return core_ && core_->no_senders.load(std::memory_order_relaxed); }

std::pair<JobSender, JobReceiver> make_job_queue(size_t capacity) {
  auto core = std::make_shared<JobQueueCore>(capacity);
  return {JobSender(core), JobReceiver(core)};
}

}  // namespace skelvane::sftp
