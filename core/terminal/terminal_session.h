// One running terminal session as the session table holds it: the console's writer (its input,
// session_writer.h), its master (the entry's alone: letting it go hangs the console up and
// wakes the reader and the writer thread), the child's killer, the closed flag that decides
// whether the end is reported, the output flow that the page's acknowledgements feed and the
// route that the page hides and shows.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/pty.h"
#include "terminal/output_flow.h"
#include "terminal/output_route.h"
#include "terminal/session_writer.h"

namespace skelvane::terminal {

// Kills the child; the child itself belongs to the waiter thread.
class SessionKiller {
public:
  explicit SessionKiller(std::shared_ptr<platform::PtyChild> child) : child_(std::move(child)) {}
  void kill();  // failures ignored; never signals a reaped child

private:
  std::mutex mutex_;
  std::shared_ptr<platform::PtyChild> child_;
};

// The controlling end as the entry owns it. Its end hangs the console up, which wakes the
// reader, and a writer thread waiting for the child to read, even when another process still
// holds the child side open.
class ConsoleMaster {
public:
  ConsoleMaster() = default;
  explicit ConsoleMaster(std::shared_ptr<platform::PtyMaster> pty) : pty_(std::move(pty)) {}
  ConsoleMaster(ConsoleMaster&&) noexcept = default;
  ConsoleMaster& operator=(ConsoleMaster&& other) noexcept;
  ~ConsoleMaster();
  void resize(uint16_t rows, uint16_t cols);  // throws Error

private:
  std::shared_ptr<platform::PtyMaster> pty_;
};

struct TerminalSession {
  std::shared_ptr<SessionWriter> writer;
  ConsoleMaster master;
  std::shared_ptr<SessionKiller> killer;
  std::shared_ptr<std::atomic<bool>> closed;
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<OutputRoute> route;
};

// What disconnect_server and a replacing connect_server do to an entry they took out of the
// table: mark it closed (no end event follows), stop its reader and kill its child.
void close_session(TerminalSession& session);

}  // namespace skelvane::terminal
