// SftpJob: one message on a connection's job queue, ten kinds. A waiting request carries an
// Answer (the bridge's reply behind it); a job dropped unanswered rejects its request on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/event_sink.h"
#include "sftp/file_entry.h"

namespace skelvane::sftp {

struct Done {};  // the answer of the kinds that answer nothing

// Where a job's one answer goes. Implementations must answer "receiving on a closed channel"
// when destroyed unanswered.
template <typename T>
class Answer {
public:
  virtual ~Answer() = default;
  virtual void done(T value) = 0;
  virtual void failed(const std::string& error) = 0;
};
template <typename T>
using AnswerPtr = std::unique_ptr<Answer<T>>;

struct ListJob {
  std::string path;
  AnswerPtr<std::vector<FileEntry>> answer;
};
struct DownloadJob {
  int64_t server_id = 0;
  std::string remote_path;
  EventSink* events = nullptr;
  AnswerPtr<std::vector<uint8_t>> answer;
};
struct DownloadToJob {
  int64_t server_id = 0;
  std::string remote_path;
  std::string local_path;
  AnswerPtr<Done> answer = nullptr;  // null for the commands that return at once
  EventSink* events = nullptr;
  std::optional<uint64_t> download_id = std::nullopt;  // set: the end is told by a finished event
};
struct UploadJob {
  std::string remote_path;
  std::vector<uint8_t> data;
  AnswerPtr<Done> answer;
};
struct UploadFileJob {
  int64_t server_id = 0;
  std::string local_path;
  std::string remote_path;
  AnswerPtr<Done> answer = nullptr;  // null for the commands that return at once
  EventSink* events = nullptr;
  std::optional<uint64_t> upload_id = std::nullopt;  // set: the end is told by a finished event
};
struct DeleteJob {
  std::string path;
  bool is_dir = false;
  AnswerPtr<Done> answer;
};
struct RenameJob {
  std::string old_path;
  std::string new_path;
  AnswerPtr<Done> answer;
};
struct MkdirJob {
  std::string path;
  AnswerPtr<Done> answer;
};
struct MkdirAllJob {
  std::string path;
  AnswerPtr<Done> answer;
};
struct ExecJob {
  std::string command;
  AnswerPtr<std::string> answer;
};

using SftpJob = std::variant<ListJob, DownloadJob, DownloadToJob, UploadJob, UploadFileJob, DeleteJob,
                             RenameJob, MkdirJob, MkdirAllJob, ExecJob>;

// Answers the job's request with `error`; false when the job has no answer to give.
inline bool fail_job(SftpJob& job, const std::string& error) {
  return std::visit(
      [&](auto& j) {
        if (!j.answer) return false;
        auto answer = std::move(j.answer);
        answer->failed(error);
        return true;
      },
      job);
}

}  // namespace skelvane::sftp
