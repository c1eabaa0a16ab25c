/*
 * Passes decoded output between two threads through a locked queue. Senders wake the receiver,
 * which swaps the whole queue out and unpacks it after releasing the lock, so a sender never waits
 * for that work.
 */
#include "terminal/output_channel.h"

namespace skelvane::terminal {

void OutputChannel::send_text(std::string text, uint64_t chars) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_ || sender_closed_) return;
    queue_.push_back({std::move(text), chars, false});
  }
  ready_.notify_one();
}

void OutputChannel::send_end() {
  {
    std::lock_guard lock(mutex_);
    if (sender_closed_) return;
    // Set even with the receiver gone, so a second call returns early and no second marker is
    // queued.
    sender_closed_ = true;
    if (!receiver_closed_) queue_.push_back({{}, 0, true});
  }
  ready_.notify_one();
}

bool OutputChannel::receive(std::vector<std::string>& texts, uint64_t& chars,
                            std::chrono::milliseconds timeout) {
  std::deque<Message> taken;
  {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || sender_closed_; })) {
      return true;
    }
    // Woken with nothing queued: the sender has closed and no marker is left.
    if (queue_.empty()) return false;
    taken.swap(queue_);
  }
  bool more = true;
  for (Message& message : taken) {
    if (message.end) {
      more = false;
      break;
    }
    chars += message.chars;
    texts.push_back(std::move(message.text));
  }
  return more;
}

void OutputChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  queue_.clear();
}

}  // namespace skelvane::terminal
