// The connection fields of sftp_connect and the time limits of a connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "connection/connect_params.h"

namespace skelvane::sftp {

using connection::check_tunnel_settings;
using connection::ConnectParams;
using connection::expand_home_in_path;
using connection::TunnelTarget;

// How long a silent network may hold a connection. Tests shorten them.
struct NetworkLimits {
  std::chrono::milliseconds connect{10000};    // TCP connect, per address
  std::chrono::milliseconds session{30000};    // any one blocking library wait
  std::chrono::milliseconds keepalive{15000};  // SSH keepalive while idle
};

}  // namespace skelvane::sftp
