// ConnState: the terminal session table (session id -> session) behind one mutex. The table's
// lock is always taken before a session's own locks; the session threads never take it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "terminal/terminal_session.h"

namespace skelvane::terminal {

class ConnState {
public:
  ConnState();
  ~ConnState();  // closes the sessions still stored (the program itself never destroys it)
  ConnState(const ConnState&) = delete;
  ConnState& operator=(const ConnState&) = delete;

  std::mutex mutex;
  std::map<int64_t, TerminalSession> sessions;
};

}  // namespace skelvane::terminal
