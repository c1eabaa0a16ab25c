// A session's input: what write_to_server types and the passwords the reader answers, written
// to the console in the order they came. What the console takes at once is written on the
// caller's thread (the event loop, or the reader); the rest waits, in order, for the session's
// fourth thread, "pty-writer", which writes it as the program reads and ends once nothing
// waits. So a program that reads late, or never, holds neither the event loop nor the reader,
// and a paste arrives whole. At most kMaxUnwrittenInput bytes wait.
//
// Locks: the writer's own mutex, taken after the session table's (write_to_server) or alone
// (the reader, the writer thread); no console write that can wait is made while it is held.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/pty.h"

namespace skelvane::terminal {

inline constexpr size_t kMaxUnwrittenInput = 64 * 1024 * 1024;
inline constexpr const char* kInputBacklogFull =
    "터미널에 입력을 보낼 수 없습니다: 세션이 아직 받지 않은 입력이 64 MB를 넘습니다.";

class SessionWriter : public std::enable_shared_from_this<SessionWriter> {
public:
  explicit SessionWriter(std::shared_ptr<platform::PtyMaster> pty) : pty_(std::move(pty)) {}

  // Writes `bytes` now, or queues them behind what already waits. Throws Error with the
  // system's text once the console takes no input any more (the session's program is gone),
  // or kInputBacklogFull when more than kMaxUnwrittenInput bytes would wait; nothing of
  // `bytes` is written then. After close() it does nothing.
  void write(std::string_view bytes);
  // The session was closed: what waits is dropped, and the writer thread ends (a write it is
  // in the middle of ends with the console's hang-up).
  void close();

private:
  void drain();  // the writer thread

  std::mutex mutex_;
  std::shared_ptr<platform::PtyMaster> pty_;
  std::deque<std::string> waiting_;
  size_t waiting_bytes_ = 0;  // in waiting_ and in the piece being written
  bool draining_ = false;     // the writer thread runs
  bool closed_ = false;
  std::string failure_;  // the system's text once a queued write failed
};

}  // namespace skelvane::terminal
