// ConnState: the terminal session table (session id -> session) behind one mutex.
#pragma once

namespace skelvane::terminal {

class ConnState {
public:
  ConnState();
  ~ConnState();
};

}  // namespace skelvane::terminal
