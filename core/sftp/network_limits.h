// How long a silent network may hold an SFTP connection: the connect, every blocking library
// wait and the keepalive while idle.
#pragma once

#include <chrono>

namespace skelvane::sftp {

// The limits of one connection. Tests shorten them.
struct NetworkLimits {
  std::chrono::milliseconds connect{10000};    // TCP connect, per address
  std::chrono::milliseconds session{30000};    // any one blocking library wait
  std::chrono::milliseconds keepalive{15000};  // SSH keepalive while idle
};

}  // namespace skelvane::sftp
