// The connection fields of sftp_connect, the jump-host target, and the small rules on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace skelvane::sftp {

struct ConnectParams {
  int64_t id = 0;
  std::string host;
  uint16_t port = 22;
  std::string user;
  std::string auth_type;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
  bool tunnel_enabled = false;
  std::optional<std::string> tunnel_host;
  std::optional<uint16_t> tunnel_port;
  std::optional<std::string> tunnel_user;
  std::optional<std::string> tunnel_auth_type;
  std::optional<std::string> tunnel_password;
  std::optional<std::string> tunnel_key_path;
};

// How long a silent network may hold a connection. Tests shorten them.
struct NetworkLimits {
  std::chrono::milliseconds connect{10000};     // TCP connect, per address
  std::chrono::milliseconds session{30000};     // any one blocking library wait
  std::chrono::milliseconds keepalive{15000};   // SSH keepalive while idle
};

struct TunnelTarget {
  std::string host;
  uint16_t port = 22;
  std::string user;
};

// Trims the jump host and user and requires both; port 22 when none is given. Throws Error
// "SSH 터널 호스트가 필요합니다." / "SSH 터널 사용자명이 필요합니다.".
TunnelTarget check_tunnel_settings(const std::optional<std::string>& host,
                                   std::optional<uint16_t> port,
                                   const std::optional<std::string>& user);
// "~/x" becomes HOME + "/x" when HOME is set; every other path stays as it is.
std::string expand_home_in_path(const std::string& path);

}  // namespace skelvane::sftp
