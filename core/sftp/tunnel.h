// The jump-host tunnel: a "direct-tcpip" channel of the jump host's session, joined to one end
// of a connected socket pair (no listener another local process could take). One forwarding
// thread owns the jump session and pumps both ways; it ends once the inner session closes.
#pragma once

#include <cstdint>
#include <string>

#include "sftp/network_limits.h"
#include "sftp/opening_watch.h"
#include "sftp/ssh_handles.h"

namespace skelvane::sftp {

// Opens the channel to `host` and `port` through `jump` (still under the opening's `watch`,
// released here), starts the forwarding thread and returns the socket the server's own session
// runs on. Throws Error "로컬 터널 생성 실패: {}" or "핸드셰이크 실패: {}" (the jump host refused
// to forward, or did not answer within the opening).
UniqueFd open_tunnel(Session jump, const std::string& host, uint16_t port, const NetworkLimits& limits,
                     OpeningWatch& watch);

}  // namespace skelvane::sftp
