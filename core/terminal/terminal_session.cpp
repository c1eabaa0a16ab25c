/*
 * Ends sessions: close_session marks the entry closed and stops its parts, while the console is
 * hung up when the entry's master is destroyed or replaced.
 */
#include "terminal/terminal_session.h"

namespace skelvane::terminal {

void SessionKiller::kill() {
  std::lock_guard lock(mutex_);
  child_->kill();
}

ConsoleMaster& ConsoleMaster::operator=(ConsoleMaster&& other) noexcept {
  if (this != &other) {
    if (pty_) pty_->hang_up();
    pty_ = std::move(other.pty_);
  }
  return *this;
}

ConsoleMaster::~ConsoleMaster() {
  if (pty_) pty_->hang_up();
}

void ConsoleMaster::resize(uint16_t rows, uint16_t cols) { pty_->resize(rows, cols); }

void close_session(TerminalSession& session) {
  // Set first, so that whatever the next steps wake already finds the session closed.
  if (session.closed) session.closed->exchange(true);
  if (session.flow) session.flow->close();
  if (session.route) session.route->close();
  if (session.writer) session.writer->close();
  if (session.killer) session.killer->kill();
}

}  // namespace skelvane::terminal
