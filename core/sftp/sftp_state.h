// SftpState: the SFTP connection table (server id -> the sending end of the connection's job
// queue) behind one mutex. Only sftp_connect stores and sftp_disconnect removes entries; the
// request commands queue jobs through it. A worker never touches the table.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "sftp/job_queue.h"

namespace skelvane::sftp {

inline constexpr const char* kJobQueueFull =
    "SFTP 작업이 너무 많이 밀려 있습니다 (대기 중 32개): 앞의 작업이 끝난 뒤 다시 시도하세요.";
static_assert(kJobQueueCapacity == 32, "kJobQueueFull names the capacity");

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
  // Queues `job` on the connection of `id`, without waiting. Throws Error "SFTP 미연결",
  // "sending on a closed channel" or kJobQueueFull (its queue holds kJobQueueCapacity jobs that
  // the worker has not taken yet); `job` is left intact then.
  void submit(int64_t id, SftpJob& job);

private:
  std::mutex mutex_;
  std::unordered_map<int64_t, JobSender> senders_;
};

}  // namespace skelvane::sftp
