/*
 * Keeps input in order by having one writer at a time: write() goes straight to the console while
 * draining_ is false, and otherwise queues behind the pieces drain() takes from the front.
 */
#include "terminal/session_writer.h"

#include "common/error.h"
#include "terminal/session_threads.h"

namespace skelvane::terminal {

void SessionWriter::write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (closed_ || bytes.empty()) return;
  if (!failure_.empty()) throw Error(failure_);
  // The subtraction cannot wrap, since this check keeps waiting_bytes_ within the limit: with 10
  // bytes of room left, 10 more are queued and 11 throw.
  if (bytes.size() > kMaxUnwrittenInput - waiting_bytes_) throw Error(kInputBacklogFull);
  if (!draining_) {
    bytes.remove_prefix(pty_->write_some(bytes));
    if (bytes.empty()) return;
  }
  waiting_.emplace_back(bytes);
  waiting_bytes_ += bytes.size();
  if (!draining_) {
    draining_ = true;
    start_session_thread("pty-writer", [self = shared_from_this()] { self->drain(); });
  }
}

void SessionWriter::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const std::string& piece : waiting_) waiting_bytes_ -= piece.size();
  waiting_.clear();
}

void SessionWriter::drain() {
  std::unique_lock lock(mutex_);
  while (!closed_ && !waiting_.empty()) {
    std::string piece = std::move(waiting_.front());
    waiting_.pop_front();
    // draining_ stays true while unlocked, so a concurrent write() queues instead of overtaking
    // this piece.
    lock.unlock();
    bool written = false;
    std::string error;
    try {
      written = pty_->write_all(piece);
    } catch (const Error& e) {
      error = e.what();
    }
    lock.lock();
    waiting_bytes_ -= piece.size();
    if (!written) {
      // Hung up (the session was closed), or the console takes no more input: what still
      // waits can reach nobody, and the next write says why.
      if (!error.empty()) failure_ = error;
      for (const std::string& rest : waiting_) waiting_bytes_ -= rest.size();
      waiting_.clear();
    }
  }
  // Cleared under the same lock as the loop's last test, so no piece can be queued in between and
  // left without a thread.
  draining_ = false;
}

}  // namespace skelvane::terminal
