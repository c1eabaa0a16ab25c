// The connection fields that a terminal session and an SFTP connection both take, the checked
// jump host, and the small text rules on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "connection/jump_host.h"

namespace skelvane::connection {

struct ConnectParams {
  int64_t id = 0;  // terminal: the session id; SFTP: the server's catalogue id
  std::string host;
  uint16_t port = 22;
  std::string user;
  std::string auth_type;  // "key" selects the key file, anything else the password
  std::optional<std::string> password;
  std::optional<std::string> key_path;
  JumpHost tunnel;
};

// A checked jump host.
struct TunnelTarget {
  std::string host;
  uint16_t port = 22;
  std::string user;
};

inline constexpr const char* kTunnelHostRequired = "SSH 터널 호스트가 필요합니다.";
inline constexpr const char* kTunnelUserRequired = "SSH 터널 사용자명이 필요합니다.";

// Trims the jump host, then the jump user, and requires both; port 22 when none is given.
// Throws Error with kTunnelHostRequired / kTunnelUserRequired.
TunnelTarget check_tunnel_settings(const std::optional<std::string>& host, std::optional<uint16_t> port,
                                   const std::optional<std::string>& user);

// Length of the Unicode white-space character at the start of `s`, or 0.
size_t white_space_at(std::string_view s);
// `text` without leading and trailing Unicode white space.
std::string trim_unicode_space(std::string_view text);

// A leading "~/" replaced by `home` + "/" (unchanged when `home` is absent).
std::string expand_home_in_path(std::string_view path, const std::optional<std::string>& home);
// The same with HOME from the environment.
std::string expand_home_in_path(std::string_view path);

}  // namespace skelvane::connection
