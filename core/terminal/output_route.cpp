/*
 * Steers decoded output to the channel or, while the tab is hidden, into the held text. One mutex
 * covers the choice and the queuing, so a read cannot slip in ahead of held text being released.
 */
#include "terminal/output_route.h"

namespace skelvane::terminal {

void OutputRoute::send(std::string text) {
  if (text.empty()) return;
  uint64_t units = utf16_length(text);
  std::lock_guard lock(mutex_);
  if (hidden_) {
    if (!finished_) held_.append(text, units);
    return;
  }
  queue_locked(std::move(text), units);
}

void OutputRoute::queue_locked(std::string text, uint64_t units) {
  queued_ += units;
  // Counted before it is queued: an acknowledgement arriving first would be clamped to what is
  // owed, and these units would then stay owed.
  flow_->sent(units);
  channel_->send_text(std::move(text), units);
}

void OutputRoute::send_held_locked() {
  if (held_.empty()) return;
  uint64_t units = 0;
  std::string text = held_.take(units);
  queue_locked(std::move(text), units);
}

void OutputRoute::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  send_held_locked();
  channel_->send_end();
}

uint64_t OutputRoute::set_hidden(bool hidden) {
  std::lock_guard lock(mutex_);
  if (hidden == hidden_) return queued_;
  hidden_ = hidden;
  flow_->set_hidden(hidden);
  if (!hidden) send_held_locked();
  return queued_;
}

void OutputRoute::reset() {
  std::lock_guard lock(mutex_);
  hidden_ = false;
  flow_->set_hidden(false);
  held_.clear();
}

void OutputRoute::close() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  held_.clear();
}

}  // namespace skelvane::terminal
