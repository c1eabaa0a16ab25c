// Reading the connection fields that connect_server and sftp_connect share.
#pragma once

#include "bridge/args.h"
#include "connection/connect_params.h"

namespace skelvane::bridge {

// The 14 keys id, host, port, user, authType, password, keyPath, tunnelEnabled, tunnelHost,
// tunnelPort, tunnelUser, tunnelAuthType, tunnelPassword, tunnelKeyPath, read in this order.
connection::ConnectParams connect_params_arg(const Args& args);

}  // namespace skelvane::bridge
