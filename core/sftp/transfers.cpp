#include "sftp/transfers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <random>
#include <thread>

#include "common/error.h"
#include "common/event_names.h"
#include "common/json_text.h"
#include "sftp/remote_write.h"
#include "sftp/ssh_errors.h"
#include "sftp/ssh_handles.h"
#include "sftp/worker.h"

namespace skelvane::sftp {
namespace {

constexpr long kFileMode = 0644;

// Emits progress whenever the whole percentage changes.
class Progress {
public:
  Progress(EventSink* events, const char* name, int64_t id, const char* key, std::optional<uint64_t> transfer,
           uint64_t size)
      : events_(events), name_(name), id_(id), key_(key), transfer_(transfer), size_(size) {}

  void add(size_t n) {
    total_ += n;
    if (!events_ || size_ == 0) return;
    int pct = progress_percent(total_, size_);
    if (pct == last_) return;
    last_ = pct;
    std::string transfer = transfer_ ? std::to_string(*transfer_) : "null";
    std::string tail = "\"id\":" + std::to_string(id_) + ",\"pct\":" + std::to_string(pct);
    std::string payload;
    if (!key_) {
      payload = "{" + tail + "}";
    } else if (std::string_view(key_) == "downloadId") {
      payload = "{\"downloadId\":" + transfer + "," + tail + "}";
    } else {
      payload = "{" + tail + ",\"uploadId\":" + transfer + "}";
    }
    events_->emit(name_, std::move(payload));
  }

private:
  EventSink* events_;
  const char* name_;
  int64_t id_;
  const char* key_;
  std::optional<uint64_t> transfer_;
  uint64_t size_;
  uint64_t total_ = 0;
  int last_ = -1;
};

void emit_finished(EventSink* events, bool download, int64_t id, uint64_t transfer,
                   const std::optional<std::string>& error) {
  if (!events) return;
  std::string err = error ? json::quote(*error) : "null";
  std::string ok = error ? "false" : "true";
  std::string sid = std::to_string(id), tid = std::to_string(transfer);
  if (download) {
    events->emit(events::kSftpDownloadFinished,
                 "{\"downloadId\":" + tid + ",\"error\":" + err + ",\"id\":" + sid + ",\"ok\":" + ok + "}");
  } else {
    events->emit(events::kSftpUploadFinished,
                 "{\"error\":" + err + ",\"id\":" + sid + ",\"ok\":" + ok + ",\"uploadId\":" + tid + "}");
  }
}

unsigned int len(const std::string& s) { return static_cast<unsigned int>(s.size()); }

void check_local_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw Error("file name contained an unexpected NUL byte");
  }
}

SftpHandlePtr open_remote(Connection& c, const std::string& path, unsigned long flags) {
  check_remote_path(path);
  LIBSSH2_SFTP* sftp = c.sftp();
  SftpHandlePtr h(
      libssh2_sftp_open_ex(sftp, path.c_str(), len(path), flags, kFileMode, LIBSSH2_SFTP_OPENFILE));
  if (!h) throw Error(c.sftp_error());
  return h;
}

uint64_t remote_size(LIBSSH2_SFTP_HANDLE* h) {
  LIBSSH2_SFTP_ATTRIBUTES a{};
  if (libssh2_sftp_fstat_ex(h, &a, 0) != 0 || !(a.flags & LIBSSH2_SFTP_ATTR_SIZE)) return 0;
  return a.filesize;
}

// Reads one block; 0 at the end of the file.
size_t read_remote(Connection& c, LIBSSH2_SFTP_HANDLE* h, std::vector<char>& buf) {
  ssize_t n = libssh2_sftp_read(h, buf.data(), buf.size());
  if (n < 0) throw Error(c.sftp_error());
  return static_cast<size_t>(n);
}

void write_remote(Connection& c, LIBSSH2_SFTP_HANDLE* h, const char* data, size_t size) {
  const size_t ahead = upload_in_flight(c);
  while (size > 0) {
    size_t n = write_acknowledged(c, h, data, std::min(size, ahead));
    data += n;
    size -= n;
  }
}

// Closing a written file is where the server reports a late failure (a full disk, a quota).
void close_written(Connection& c, SftpHandlePtr& h) {
  if (libssh2_sftp_close_handle(h.release()) != 0) throw Error(c.sftp_error());
}

void write_local(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(os_error_text(errno));
    if (n == 0) throw Error("failed to write whole buffer");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Writes a download's blocks into the local file on a thread of its own, so the worker goes
// on receiving and decrypting while the kernel copies the previous block into the file. At
// most two filled blocks wait; the first failed write is handed back to the worker.
class BackgroundWriter {
public:
  explicit BackgroundWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Leaving early (the transfer failed) drops what still waits; the file is removed anyway.
  ~BackgroundWriter() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
  }

  // Queues the first `n` bytes of `block` and returns an empty block to fill next.
  std::vector<char> push(std::vector<char> block, size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kWaiting || error_; });
    if (error_) std::rethrow_exception(error_);
    queue_.push_back({std::move(block), n});
    changed_.notify_all();
    if (spare_.empty()) return std::vector<char>(kCopyBlock);
    std::vector<char> next = std::move(spare_.back());
    spare_.pop_back();
    return next;
  }

  // Waits until every queued block is written. Throws the failure of a write.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (queue_.empty() && !writing_) || error_; });
    if (error_) std::rethrow_exception(error_);
  }

private:
  static constexpr size_t kWaiting = 2;
  struct Block {
    std::vector<char> data;
    size_t size;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      Block block = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
      lock.unlock();
      std::exception_ptr failure;
      try {
        write_local(fd_, block.data.data(), block.size);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      writing_ = false;
      if (failure && !error_) error_ = failure;
      if (error_) queue_.clear();
      spare_.push_back(std::move(block.data));
      changed_.notify_all();
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queue_;
  std::vector<std::vector<char>> spare_;
  std::exception_ptr error_;
  bool writing_ = false;
  bool closing_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

// A new hidden file beside `target`, made with the usual creation mode.
UniqueFd create_temp_beside(const std::string& target, std::string& temp) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", rd());
    temp = dir + "." + base + "." + suffix + ".part";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) return fd;
    if (errno != EEXIST) throw Error(os_error_text(errno));
  }
  throw Error(os_error_text(EEXIST));
}

// The new file takes the permissions of the one it replaces: a private file stays private.
void take_mode_of(const std::string& target, int fd) {
  struct stat st {};
  // A file system without modes refuses fchmod; the download goes on there.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 0777);
}

void copy_to_local(Connection& c, DownloadToJob& job) {
  check_local_path(job.local_path);
  SftpHandlePtr remote = open_remote(c, job.remote_path, LIBSSH2_FXF_READ);
  Progress progress(job.events, events::kSftpDownloadProgress, job.server_id, "downloadId", job.download_id,
                    remote_size(remote.get()));
  std::string temp;
  UniqueFd local = create_temp_beside(job.local_path, temp);
  take_mode_of(job.local_path, local.get());
  try {
    {
      BackgroundWriter writer(local.get());
      std::vector<char> buf(kCopyBlock);
      while (size_t n = read_remote(c, remote.get(), buf)) {
        buf = writer.push(std::move(buf), n);
        progress.add(n);
      }
      writer.finish();
    }
    if (::close(local.release()) != 0) throw Error(os_error_text(errno));
    if (::rename(temp.c_str(), job.local_path.c_str()) != 0) throw Error(os_error_text(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

// Opens a local file for an upload; folders, pipes and devices are refused before anything
// remote is touched (a pipe could block the worker for ever).
UniqueFd open_upload_source(const std::string& path, uint64_t& size) {
  if (path.find('\0') != std::string::npos) {
    throw Error("파일 읽기 실패: file name contained an unexpected NUL byte");
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw Error("파일 읽기 실패: " + os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw Error(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) throw Error("파일 읽기 실패: " + os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    throw Error("파일 읽기 실패: 일반 파일이 아닙니다 (폴더, 파이프, 장치는 올릴 수 없습니다)");
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// Reads the next piece of the local file into `buf` at `end`; 0 at the end of the file.
size_t read_local(int fd, char* buf, size_t room) {
  for (;;) {
    ssize_t n = ::read(fd, buf, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(os_error_text(errno));
    return static_cast<size_t>(n);
  }
}

void copy_to_remote(Connection& c, UploadFileJob& job) {
  uint64_t size = 0;
  UniqueFd local = open_upload_source(job.local_path, size);
  SftpHandlePtr remote =
      open_remote(c, job.remote_path, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC);
  Progress progress(job.events, events::kSftpUploadProgress, job.server_id, "uploadId", job.upload_id, size);
  const size_t ahead = upload_in_flight(c);
  // The library sends whatever lies past its last sent byte and answers how much was
  // acknowledged; the unacknowledged bytes must be handed in again at the front. Topping up
  // before the handed part runs short keeps the server's window full across our reads: a
  // pipeline that drains at every block boundary stalls on delayed ACKs behind a jump host.
  std::vector<char> buf(ahead + kCopyBlock);
  size_t start = 0, end = 0;
  bool eof = false;
  for (;;) {
    if (start >= kCopyBlock) {
      std::memmove(buf.data(), buf.data() + start, end - start);
      end -= start;
      start = 0;
    }
    while (!eof && end < buf.size() && end - start < ahead) {
      size_t n = read_local(local.get(), buf.data() + end, buf.size() - end);
      if (n == 0) eof = true;
      end += n;
    }
    if (start == end) break;
    size_t n = write_acknowledged(c, remote.get(), buf.data() + start, std::min(end - start, ahead));
    start += n;
    progress.add(n);
  }
  close_written(c, remote);
}

// Runs a transfer that reports its own end: finished event first, then the answer.
template <typename Job, typename Body>
void finish_transfer(Connection& c, Job& job, bool is_download, const std::optional<uint64_t>& transfer_id,
                     Body body) {
  std::optional<std::string> error;
  try {
    body();
  } catch (const std::exception& e) {
    error = e.what();
    int code = libssh2_session_last_errno(c.session());
    if (code != LIBSSH2_ERROR_SFTP_PROTOCOL && code != LIBSSH2_ERROR_NONE) c.reset_sftp();
  }
  if (transfer_id) emit_finished(job.events, is_download, job.server_id, *transfer_id, error);
  if (job.answer) {
    auto answer = std::move(job.answer);
    if (error) {
      answer->failed(*error);
    } else {
      answer->done(Done{});
    }
  }
}

}  // namespace

int progress_percent(uint64_t done, uint64_t size) {
  if (size == 0) return 0;
  unsigned __int128 pct = static_cast<unsigned __int128>(done) * 100 / size;
  return pct >= 99 ? 99 : static_cast<int>(pct);
}

std::vector<uint8_t> download(Connection& c, DownloadJob& job) {
  SftpHandlePtr remote = open_remote(c, job.remote_path, LIBSSH2_FXF_READ);
  Progress progress(job.events, events::kSftpDownloadProgress, job.server_id, nullptr, std::nullopt,
                    remote_size(remote.get()));
  std::vector<uint8_t> bytes;
  std::vector<char> buf(kCopyBlock);
  while (size_t n = read_remote(c, remote.get(), buf)) {
    bytes.insert(bytes.end(), buf.begin(), buf.begin() + static_cast<long>(n));
    progress.add(n);
  }
  return bytes;
}

void upload(Connection& c, UploadJob& job) {
  SftpHandlePtr remote =
      open_remote(c, job.remote_path, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC);
  write_remote(c, remote.get(), reinterpret_cast<const char*>(job.data.data()), job.data.size());
  close_written(c, remote);
}

void download_to(Connection& c, DownloadToJob& job) {
  finish_transfer(c, job, true, job.download_id, [&] { copy_to_local(c, job); });
}

void upload_file(Connection& c, UploadFileJob& job) {
  finish_transfer(c, job, false, job.upload_id, [&] { copy_to_remote(c, job); });
}

}  // namespace skelvane::sftp
