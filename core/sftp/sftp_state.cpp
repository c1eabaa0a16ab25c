/*
 * Maps a server id to the sending end of its job queue, holding one mutex through each store,
 * removal and submit, so a job cannot go to an entry that is being replaced or erased at that
 * moment.
 */
#include "sftp/sftp_state.h"

#include "common/error.h"

namespace skelvane::sftp {

SftpState::SftpState() = default;
SftpState::~SftpState() = default;

void SftpState::store(int64_t id, JobSender sender) {
  std::lock_guard lock(mutex_);
  senders_[id] = std::move(sender);
}

void SftpState::remove(int64_t id) {
  std::lock_guard lock(mutex_);
  senders_.erase(id);
}

void SftpState::submit(int64_t id, SftpJob& job) {
  std::lock_guard lock(mutex_);
  auto it = senders_.find(id);
  if (it == senders_.end()) throw Error("SFTP 미연결");
  switch (it->second.send(job)) {
    case JobSender::Sent::kQueued:
      return;
    case JobSender::Sent::kFull:
      throw Error(kJobQueueFull);
    case JobSender::Sent::kClosed:
      throw Error("sending on a closed channel");
  }
}

}  // namespace skelvane::sftp
