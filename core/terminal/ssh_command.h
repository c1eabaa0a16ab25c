// The connection fields of a terminal session and the pure functions that turn them into the
// `ssh` command line (or the local shell) and the list of passwords to answer. No I/O here
// except expand_home_in_path's one-argument form, which reads HOME.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::terminal {

// The fields the page sends to connect a terminal (and, without cols/rows, SFTP).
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

// A checked jump host.
struct TunnelTarget {
  std::string host;
  uint16_t port = 22;
  std::string user;
};

inline constexpr const char* kTunnelHostRequired = "SSH 터널 호스트가 필요합니다.";
inline constexpr const char* kTunnelUserRequired = "SSH 터널 사용자명이 필요합니다.";
inline constexpr const char* kInvalidHost =
    "호스트 주소가 올바르지 않습니다: \"-\"로 시작하거나 제어 문자를 포함할 수 없습니다.";
inline constexpr const char* kInvalidUser =
    "사용자명이 올바르지 않습니다: \"-\"로 시작하거나 제어 문자를 포함할 수 없습니다.";
inline constexpr const char* kInvalidTunnelHost =
    "SSH 터널 호스트가 올바르지 않습니다: \"-\"로 시작하거나 제어 문자, 공백, 쉼표를 포함할 수 "
    "없습니다.";
inline constexpr const char* kInvalidTunnelUser =
    "SSH 터널 사용자명이 올바르지 않습니다: \"-\"로 시작하거나 제어 문자, 공백, 쉼표를 포함할 수 "
    "없습니다.";

// Trims and requires the jump host, then the jump user; port 22 when none is given.
// Throws Error with kTunnelHostRequired / kTunnelUserRequired.
TunnelTarget check_tunnel_settings(const std::optional<std::string>& host,
                                   std::optional<uint16_t> port,
                                   const std::optional<std::string>& user);

// `value` quoted for a POSIX shell when it holds anything outside [A-Za-z0-9-./:@_].
std::string shell_single_quote(std::string_view value);
// A leading "~/" replaced by `home` + "/" (unchanged when `home` is absent).
std::string expand_home_in_path(std::string_view path, const std::optional<std::string>& home);
// The same with HOME from the environment.
std::string expand_home_in_path(std::string_view path);
// " -i " and the key path, home-expanded, with "%" doubled for ssh's token expansion, and
// shell-quoted: the identity part of a ProxyCommand.
std::string format_identity_option(std::string_view key_path,
                                   const std::optional<std::string>& home);

// True for the catalogue's local entry: host exactly "127.0.0.1" or "localhost".
bool is_local_host(std::string_view host);
// The command the remote side runs: records the shell's pid in ~/.skelvane_{id}.pid, prints
// the message of the day and becomes the login shell.
std::string remote_start_command(int64_t id);
// The arguments of `ssh` (without argv[0]) for a remote session. Throws Error for a jump host
// that fails check_tunnel_settings, and for a host or user that could be taken as an option or
// that holds control characters.
std::vector<std::string> ssh_arguments(const ConnectParams& params,
                                       const std::optional<std::string>& home);
// The passwords to type at prompts, jump host first.
std::vector<std::string> pending_passwords(const ConnectParams& params);

}  // namespace skelvane::terminal
