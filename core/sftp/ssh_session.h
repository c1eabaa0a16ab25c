// Opening an authenticated SSH session for an SFTP connection from the connection fields: one
// leg over a new TCP connection, or two legs with the server reached through a jump host's tunnel.
#pragma once

#include <optional>
#include <string>

#include "connection/connect_params.h"
#include "sftp/network_limits.h"
#include "sftp/opening_watch.h"
#include "sftp/ssh_handles.h"

struct addrinfo;

namespace skelvane::sftp {

using connection::check_tunnel_settings;
using connection::ConnectParams;
using connection::expand_home_in_path;
using connection::TunnelTarget;

// The whole opening as sftp_connect needs it, ended within limits.opening whatever the peers
// send. Throws Error with the page's error text.
Session open_sftp_session(const ConnectParams& params, const NetworkLimits& limits);

// One leg: TCP connection, handshake, host-key check, authentication, under `watch` (the
// session is returned still watched: the opening releases it once it is done).
Session ssh_connect(const std::string& host, uint16_t port, const std::string& user,
                    const std::string& auth_type, const std::optional<std::string>& password,
                    const std::optional<std::string>& key_path, const NetworkLimits& limits,
                    OpeningWatch& watch);
// A leg over an already connected socket; the host key is checked under `host` and `port`.
Session ssh_connect_over(UniqueFd socket, const std::string& host, uint16_t port, const std::string& user,
                         const std::string& auth_type, const std::optional<std::string>& password,
                         const std::optional<std::string>& key_path, const NetworkLimits& limits,
                         OpeningWatch& watch);
void ssh_authenticate(LIBSSH2_SESSION* session, const std::string& user, const std::string& auth_type,
                      const std::optional<std::string>& password, const std::optional<std::string>& key_path,
                      OpeningWatch* watch = nullptr);

// A TCP connection to `host` and `port` with the keepalive and time-out options set, each address
// within limits.connect and what is left of `watch`. Throws Error with the system's text (no
// prefix).
UniqueFd tcp_connect(const std::string& host, uint16_t port, const NetworkLimits& limits,
                     const OpeningWatch* watch = nullptr);
// The same over addresses already resolved, tried in their order (tests hand it addresses of
// their own).
UniqueFd tcp_connect(const addrinfo* addresses, const NetworkLimits& limits, const OpeningWatch* watch);

}  // namespace skelvane::sftp
