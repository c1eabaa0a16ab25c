// The first-in-first-out queue from a session's reader to its output thread. It has no bound of
// its own: what it holds counts against the session's output flow, which stops the reader.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace skelvane::terminal {

class OutputChannel {
public:
  // Queues one decoded read of `chars` UTF-16 code units; dropped when the output thread is gone.
  void send_text(std::string text, uint64_t chars);
  // Queues the end-of-output marker and closes the sending side.
  void send_end();

  // Waits at most `timeout` for messages, then takes every one queued, appends their texts to
  // `texts` in order and adds their length to `chars`. Returns false once the end marker was
  // taken or the channel is closed and empty; a time-out returns true with nothing appended.
  bool receive(std::vector<std::string>& texts, uint64_t& chars, std::chrono::milliseconds timeout);
  // The output thread has gone: later texts are dropped.
  void close_receiver();

private:
  struct Message {
    std::string text;
    uint64_t chars = 0;
    bool end = false;
  };
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

}  // namespace skelvane::terminal
