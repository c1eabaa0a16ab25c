#include "sftp/transfers.h"

#include <fcntl.h>
#include <limits.h>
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
#include "platform/temp_name.h"
#include "platform/write_all.h"
#include "sftp/connection.h"
#include "sftp/remote_write.h"
#include "sftp/ssh_errors.h"
#include "sftp/ssh_handles.h"

namespace skelvane::sftp {
namespace {

constexpr long kFileMode = 0644;

// The field of a progress payload that names the transfer: none for a download into memory (its
// request is answered with the bytes), else the page's download or upload id.
enum class TransferField { kNone, kDownloadId, kUploadId };

// Progress of one transfer: a new whole percentage is told when the transfer goes on to wait for
// the network, or ends (also by a failure). A small file's only progress event then goes out
// right before its finished event, and the page gets both in one delivery instead of two.
class Progress {
public:
  Progress(EventSink* events, const char* name, int64_t id, TransferField field,
           std::optional<uint64_t> transfer, uint64_t size)
      : events_(events), name_(name), id_(id), field_(field), transfer_(transfer), size_(size) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() {
    try {
      flush();
    } catch (...) {  // an event that cannot be built is dropped, as a failed emit is
    }
  }

  void add(size_t n) {
    total_ += n;
    if (!events_ || size_ == 0) return;
    int pct = progress_percent(total_, size_);
    if (pct != last_) pending_ = pct;
  }

  // Tells the newest percentage, when it has not been told.
  void flush() {
    if (pending_ < 0) return;
    int pct = pending_;
    pending_ = -1;
    last_ = pct;
    std::string transfer = transfer_ ? std::to_string(*transfer_) : "null";
    std::string tail = "\"id\":" + std::to_string(id_) + ",\"pct\":" + std::to_string(pct);
    std::string payload;
    switch (field_) {
      case TransferField::kNone:
        payload = "{" + tail + "}";
        break;
      case TransferField::kDownloadId:
        payload = "{\"downloadId\":" + transfer + "," + tail + "}";
        break;
      case TransferField::kUploadId:
        payload = "{" + tail + ",\"uploadId\":" + transfer + "}";
        break;
    }
    events_->emit(name_, std::move(payload));
  }

private:
  EventSink* events_;
  const char* name_;
  int64_t id_;
  TransferField field_;
  std::optional<uint64_t> transfer_;
  uint64_t size_;
  uint64_t total_ = 0;
  int last_ = -1;
  int pending_ = -1;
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

// Reads up to `size` bytes; 0 at the end of the file.
size_t read_remote(Connection& c, LIBSSH2_SFTP_HANDLE* h, char* buf, size_t size) {
  ssize_t n = libssh2_sftp_read(h, buf, size);
  if (n < 0) throw Error(c.sftp_error());
  return static_cast<size_t>(n);
}

// The open file's size, asked while the first read is in flight: the request goes out without
// waiting, the server answers it before the data, and its answer is taken after the first read.
// 0 when the server sends no size or the request fails.
class SizeRequest {
public:
  SizeRequest(Connection& c, LIBSSH2_SFTP_HANDLE* h) : h_(h) {
    bool stalled;
    {
      WithoutWaiting nb(c.session());
      rc_ = libssh2_sftp_fstat_ex(h, &attrs_, 0);
      stalled = nb.sending_stalled();
    }
    if (rc_ == LIBSSH2_ERROR_EAGAIN && stalled) take();  // nothing else may go out before it
  }
  SizeRequest(const SizeRequest&) = delete;
  SizeRequest& operator=(const SizeRequest&) = delete;
  // The library keeps one such request at a time: a transfer that fails before taking the
  // answer takes it here, so the next one asks afresh.
  ~SizeRequest() { take(); }

  uint64_t size() {
    take();
    return rc_ == 0 && (attrs_.flags & LIBSSH2_SFTP_ATTR_SIZE) ? attrs_.filesize : 0;
  }

private:
  void take() {
    if (rc_ == LIBSSH2_ERROR_EAGAIN) rc_ = libssh2_sftp_fstat_ex(h_, &attrs_, 0);
  }
  LIBSSH2_SFTP_HANDLE* h_;
  LIBSSH2_SFTP_ATTRIBUTES attrs_{};
  int rc_ = 0;
};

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
  int err = platform::write_all(fd, std::string_view(data, size));
  if (err == platform::kWroteNothing) throw Error("failed to write whole buffer");
  if (err != 0) throw Error(os_error_text(err));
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
  thread_local std::minstd_rand random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random() ^ (random() << 16)));
    temp = dir + platform::hidden_temp_name(base, suffix, ".part");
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

// The first read of a download asks the library for this much: it sends one request of the
// largest size the server takes and one more, so a file smaller than that request is read,
// and its end seen, in one round trip (a bigger first read would ask for many blocks beyond
// the end of a small file; a smaller one would need another round trip to see the end).
constexpr size_t kFirstRead = 64 * 1024;
// Once the file's size has been read, a read this small takes the answer to the request still
// out (the end, as a rule) without asking for more: the library asks for up to four times what
// it is handed, less what is still out.
constexpr size_t kEndRead = 4096;

// How much the next read of a download asks for.
size_t next_read(uint64_t done, uint64_t size) { return size && done >= size ? kEndRead : kCopyBlock; }

// A download's local side: the worker writes the first kCopyBlock bytes itself (most files
// end there, and a thread for each would cost more than their writes); past them, a thread of
// its own writes while the worker receives the next block.
class LocalWriter {
public:
  LocalWriter(Connection& c, int fd) : c_(c), fd_(fd) {}
  // Where the next block is read into.
  char* buffer() { return writer_ ? block_.data() : c_.scratch(kCopyBlock); }
  // Writes the first `n` bytes of the buffer.
  void write(size_t n) {
    if (writer_) {
      block_ = writer_->push(std::move(block_), n);
      return;
    }
    write_local(fd_, c_.scratch(kCopyBlock), n);
    written_ += n;
    if (written_ >= kCopyBlock) {
      writer_.emplace(fd_);
      block_.resize(kCopyBlock);
    }
  }
  // Waits until everything is written; throws the first failed write.
  void finish() {
    if (writer_) writer_->finish();
  }

private:
  Connection& c_;
  int fd_;
  uint64_t written_ = 0;
  std::vector<char> block_;
  std::optional<BackgroundWriter> writer_;  // last: it must go before the block it may hold
};

void copy_to_local(Connection& c, DownloadToJob& job) {
  check_local_path(job.local_path);
  SftpHandlePtr remote = open_remote(c, job.remote_path, LIBSSH2_FXF_READ);
  c.collect_closes(false);
  SizeRequest size(c, remote.get());
  std::string temp;
  UniqueFd local = create_temp_beside(job.local_path, temp);
  take_mode_of(job.local_path, local.get());
  std::optional<Progress> progress;
  try {
    {
      LocalWriter writer(c, local.get());
      size_t n = read_remote(c, remote.get(), writer.buffer(), kFirstRead);
      const uint64_t expected = size.size();
      if (expected > kCopyBlock) c.note_large_job();
      progress.emplace(job.events, events::kSftpDownloadProgress, job.server_id, TransferField::kDownloadId,
                       job.download_id, expected);
      uint64_t done = 0;
      while (n) {
        writer.write(n);
        progress->add(n);
        done += n;
        const size_t want = next_read(done, expected);
        if (want == kCopyBlock) progress->flush();  // the next read waits for more data
        n = read_remote(c, remote.get(), writer.buffer(), want);
      }
      writer.finish();
    }
    if (::close(local.release()) != 0) throw Error(os_error_text(errno));
    if (::rename(temp.c_str(), job.local_path.c_str()) != 0) throw Error(os_error_text(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // A file that was only read has nothing to report at its close.
  c.close_later(std::move(remote));
  progress->flush();  // right before the finished event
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

// Reads until `room` bytes are in `buf` or the file ends; answers how many.
size_t read_local_fully(int fd, char* buf, size_t room) {
  size_t got = 0;
  while (got < room) {
    size_t n = read_local(fd, buf + got, room - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// Files up to this size are read whole before anything is written, and their write and close
// go out together.
constexpr size_t kWholeUpload = 1024 * 1024;
// Room for the packet headers of a whole upload's writes in the server's window.
constexpr size_t kHeaderRoom = 64 * 1024;

// Writes all of `data` and closes the file, the close sent right behind the writes: the
// server answers the writes first, so both answers arrive in one round trip, and a write the
// server refused is still reported. False when the library took the close's answer before the
// writes' (it then drops those): the handle is gone, and whether the writes landed is unknown.
bool write_and_close(Connection& c, SftpHandlePtr& remote, const char* data, size_t size,
                     Progress& progress) {
  size_t done = 0;
  bool lost = false;
  LIBSSH2_CHANNEL* channel = libssh2_sftp_get_channel(c.sftp());
  // Only writes that fit the window leave whole at once; a close behind a partly sent write
  // would go out in the middle of it.
  if (size > 0 && size + kHeaderRoom <= libssh2_channel_window_write(channel)) {
    int close_rc = 0;
    bool close_stalled = false;
    {
      WithoutWaiting nb(c.session());
      ssize_t n = libssh2_sftp_write(remote.get(), data, size);
      if (n == LIBSSH2_ERROR_EAGAIN && !nb.sending_stalled()) {
        close_rc = libssh2_sftp_close_handle(remote.get());
        close_stalled = nb.sending_stalled();
        lost = close_rc != LIBSSH2_ERROR_EAGAIN || close_stalled;
      } else if (n > 0) {
        done = static_cast<size_t>(n);
      } else if (n < 0 && n != LIBSSH2_ERROR_EAGAIN) {
        throw Error(c.sftp_error());
      }
    }
    if (lost) {
      // The close's packet must go out before anything else; its answer then comes first.
      if (close_rc == LIBSSH2_ERROR_EAGAIN) libssh2_sftp_close_handle(remote.get());
      (void)remote.release();
      return false;
    }
    if (done) progress.add(done);
  }
  // Whatever is not answered yet is waited for as any write is; on a failure the handle's owner
  // takes the answer of a close already sent.
  while (done < size) {
    progress.flush();
    size_t n = write_acknowledged(c, remote.get(), data + done, size - done);
    done += n;
    progress.add(n);
  }
  close_written(c, remote);  // sends the close, or takes the answer of the one sent
  return true;
}

void copy_to_remote(Connection& c, UploadFileJob& job) {
  uint64_t size = 0;
  UniqueFd local = open_upload_source(job.local_path, size);
  if (size > kCopyBlock) c.note_large_job();
  SftpHandlePtr remote =
      open_remote(c, job.remote_path, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC);
  c.collect_closes(false);
  Progress progress(job.events, events::kSftpUploadProgress, job.server_id, TransferField::kUploadId,
                    job.upload_id, size);
  if (size <= kWholeUpload) {
    char* data = c.scratch(size + 1);
    size_t got = read_local_fully(local.get(), data, size + 1);
    if (got <= size) {  // the whole file
      if (write_and_close(c, remote, data, got, progress)) return;
      remote = open_remote(c, job.remote_path, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC);
      // The library keeps the state of the lost writes (waiting for answers) for the whole
      // subsystem: a write of nothing on the new handle sets it back.
      libssh2_sftp_write(remote.get(), data, 0);
      write_remote(c, remote.get(), data, got);
      progress.add(got);
      close_written(c, remote);
      return;
    }
    // It grew since it was opened: copy it as a big one.
    if (::lseek(local.get(), 0, SEEK_SET) < 0) throw Error(os_error_text(errno));
  }
  const size_t ahead = upload_in_flight(c);
  // The library sends whatever lies past its last sent byte and answers how much was
  // acknowledged; the unacknowledged bytes must be handed in again at the front. Topping up
  // before the handed part runs short keeps the server's window full across our reads: a
  // pipeline that drains at every block boundary stalls on delayed ACKs behind a jump host.
  const size_t capacity = ahead + kCopyBlock;
  std::unique_ptr<char[]> buf(new char[capacity]);
  size_t start = 0, end = 0;
  bool eof = false;
  for (;;) {
    if (start >= kCopyBlock) {
      std::memmove(buf.get(), buf.get() + start, end - start);
      end -= start;
      start = 0;
    }
    while (!eof && end < capacity && end - start < ahead) {
      size_t n = read_local(local.get(), buf.get() + end, capacity - end);
      if (n == 0) eof = true;
      end += n;
    }
    if (start == end) break;
    progress.flush();  // the write waits for the server
    size_t n = write_acknowledged(c, remote.get(), buf.get() + start, std::min(end - start, ahead));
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
    c.after_failure();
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
  c.collect_closes(false);
  SizeRequest size(c, remote.get());
  std::vector<uint8_t> bytes;
  char* buf = c.scratch(kCopyBlock);
  size_t n = read_remote(c, remote.get(), buf, kFirstRead);
  const uint64_t expected = size.size();
  if (expected > kCopyBlock) c.note_large_job();
  Progress progress(job.events, events::kSftpDownloadProgress, job.server_id, TransferField::kNone,
                    std::nullopt, expected);
  while (n) {
    bytes.insert(bytes.end(), buf, buf + n);
    progress.add(n);
    const size_t want = next_read(bytes.size(), expected);
    if (want == kCopyBlock) progress.flush();
    n = read_remote(c, remote.get(), buf, want);
  }
  c.close_later(std::move(remote));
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
