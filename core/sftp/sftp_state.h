// SftpState: the SFTP connection table (server id -> the sending end of the connection's job
// queue) behind one mutex. Only sftp_connect stores and sftp_disconnect removes entries; the
// request commands queue jobs through it. A worker never touches the table.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "sftp/job_queue.h"

namespace skelvane::sftp {

class SftpState {
public:
  SftpState();
  ~SftpState();
  SftpState(const SftpState&) = delete;
  SftpState& operator=(const SftpState&) = delete;

  // Stores `sender` under `id`; an earlier entry is dropped here, which closes its connection.
  void store(int64_t id, JobSender sender);
  // Removes the entry of `id`, if any.
  void remove(int64_t id);
  // Queues `job` on the connection of `id`, waiting (lock held) while its queue is full.
  // Throws Error "SFTP 미연결" or "sending on a closed channel"; `job` is left intact then.
  void submit(int64_t id, SftpJob& job);

private:
  std::mutex mutex_;
  std::unordered_map<int64_t, JobSender> senders_;
};

}  // namespace skelvane::sftp
