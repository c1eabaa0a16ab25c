// The connection fields of a terminal session and the pure functions that turn them into the
// `ssh` command line (or the local shell) and the passwords to answer, each with the account
// whose prompt it answers. No I/O here except expand_home_in_path's one-argument form, which
// reads HOME.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/connect_params.h"
#include "terminal/prompt_watch.h"

namespace skelvane::terminal {

using connection::check_tunnel_settings;
using connection::ConnectParams;
using connection::expand_home_in_path;
using connection::kTunnelHostRequired;
using connection::kTunnelUserRequired;
using connection::TunnelTarget;

inline constexpr const char* kInvalidHost =
    "호스트 주소가 올바르지 않습니다: \"-\"로 시작하거나 제어 문자, 공백, 따옴표, 셸 특수 문자를 포함할 수 "
    "없습니다.";
inline constexpr const char* kInvalidUser =
    "사용자명이 올바르지 않습니다: \"-\"로 시작하거나 제어 문자를 포함할 수 없습니다.";
inline constexpr const char* kInvalidTunnelHost =
    "SSH 터널 호스트가 올바르지 않습니다: \"-\"로 시작하거나 제어 문자, 공백, 따옴표, 셸 특수 문자를 포함할 "
    "수 없습니다.";
inline constexpr const char* kInvalidTunnelUser =
    "SSH 터널 사용자명이 올바르지 않습니다: \"-\"로 시작하거나 제어 문자를 포함할 수 없습니다.";

// `value` quoted for a POSIX shell when it holds anything outside [A-Za-z0-9-./:@_].
std::string shell_single_quote(std::string_view value);
// " -i " and the key path, home-expanded, with "%" doubled for ssh's token expansion, and
// shell-quoted: the identity part of a ProxyCommand.
std::string format_identity_option(std::string_view key_path, const std::optional<std::string>& home);

// True for the catalogue's local entry: host exactly "127.0.0.1" or "localhost".
bool is_local_host(std::string_view host);
// The command the remote side runs: records the shell's pid in ~/.skelvane_{id}.pid, prints
// the message of the day and becomes the login shell.
std::string remote_start_command(int64_t id);
// The arguments of `ssh` (without argv[0]) for a remote session. Throws Error for a jump host
// that fails check_tunnel_settings, for a host or user that could be taken as an option or that
// holds control characters, and for a target or jump host that holds blanks, quotes or
// characters a shell acts on.
std::vector<std::string> ssh_arguments(const ConnectParams& params, const std::optional<std::string>& home);
// The host as ssh names it in its prompts: letters A-Z in lower case, and a numeric address in
// its usual form ("127.1" and "0x7f.1" are "127.0.0.1", "0:0::1" is "::1"), as ssh rewrites both
// before it connects. A HostName or HostKeyAlias in the user's ssh_config renames it further;
// its prompt then names another account, and the stored password is not typed.
std::string ssh_prompt_host(std::string_view host);
// The stored passwords, each with the account whose prompt it answers, jump host first: the
// hop's login and the target's as ssh names them; for the local entry, the server password is
// the password of `local_user` (the account that runs the session) at sudo's prompt, and no
// other (su asks for root's, an ssh started in the shell for another login's).
std::vector<StoredPassword> pending_passwords(const ConnectParams& params, std::string_view local_user);

}  // namespace skelvane::terminal
