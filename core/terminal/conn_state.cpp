#include "terminal/conn_state.h"

namespace skelvane::terminal {
ConnState::ConnState() = default;
ConnState::~ConnState() = default;
}  // namespace skelvane::terminal
