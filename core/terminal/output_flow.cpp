#include "terminal/output_flow.h"

#include <algorithm>

namespace skelvane::terminal {

void OutputFlow::sent(uint64_t chars) {
  std::lock_guard lock(mutex_);
  unacknowledged_ += chars;
  if (!held_ && unacknowledged_ > marks_.high) {
    held_ = true;
    ++pauses_;
  }
}

void OutputFlow::acknowledge(uint64_t chars) {
  {
    std::lock_guard lock(mutex_);
    // More than is owed comes from a page that was sent output before a forgive().
    unacknowledged_ -= std::min(chars, unacknowledged_);
    if (!held_ || unacknowledged_ > marks_.low) return;
    held_ = false;
  }
  room_.notify_all();
}

bool OutputFlow::wait_for_room() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return !held_ || hidden_ || closed_; });
  return !closed_;
}

void OutputFlow::set_hidden(bool hidden) {
  {
    std::lock_guard lock(mutex_);
    hidden_ = hidden;
  }
  room_.notify_all();
}

void OutputFlow::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  room_.notify_all();
}

void OutputFlow::forgive() {
  {
    std::lock_guard lock(mutex_);
    unacknowledged_ = 0;
    held_ = false;
  }
  room_.notify_all();
}

uint64_t OutputFlow::unacknowledged() const {
  std::lock_guard lock(mutex_);
  return unacknowledged_;
}

uint64_t OutputFlow::pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

uint64_t utf16_length(std::string_view text) {
  // Every byte but a continuation byte starts a character; a 4-byte lead adds a second unit.
  uint64_t units = 0;
  for (unsigned char c : text) units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
  return units;
}

}  // namespace skelvane::terminal
