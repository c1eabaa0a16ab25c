/*
 * Passes a session's reading from a lowered thread to a fresh one by counting generations:
 * set_hidden raises generation_ and starts the next reader, and the older one stops when
 * keep_reading finds that its number no longer matches.
 */
#include "terminal/reader_priority.h"

#include "platform/thread_priority.h"

namespace skelvane::terminal {

void ReaderPriority::set_start(StartReader start) {
  std::lock_guard lock(mutex_);
  start_ = std::move(start);
}

void ReaderPriority::set_hidden(bool hidden) {
  std::lock_guard lock(mutex_);
  hidden_ = hidden;
  if (hidden || !lowered_ || closed_ || !start_) return;
  lowered_ = false;
  // Runs with mutex_ held, so start_ must not call back into this object on the same thread.
  start_(++generation_);
}

void ReaderPriority::close() {
  StartReader start;
  std::lock_guard lock(mutex_);
  closed_ = true;
  start.swap(start_);  // let go of after the lock
}

bool ReaderPriority::keep_reading(uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return false;
  // A false result leaves lowered_ unset, so the next read while hidden tries again.
  if (hidden_ && !lowered_ && platform::lower_this_thread_priority(kHiddenReaderSteps)) {
    lowered_ = true;
    ++lowered_count_;
  }
  return true;
}

bool ReaderPriority::current(uint64_t generation) {
  std::lock_guard lock(mutex_);
  return generation == generation_;
}

uint64_t ReaderPriority::lowered_count() {
  std::lock_guard lock(mutex_);
  return lowered_count_;
}

uint64_t ReaderPriority::generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

}  // namespace skelvane::terminal
