/*
 * Closes whatever sessions remain at destruction, holding the table's mutex throughout the loop.
 */
#include "terminal/conn_state.h"

namespace skelvane::terminal {

ConnState::ConnState() = default;

ConnState::~ConnState() {
  std::lock_guard lock(mutex);
  for (auto& [id, session] : sessions) close_session(session);
  sessions.clear();
}

}  // namespace skelvane::terminal
