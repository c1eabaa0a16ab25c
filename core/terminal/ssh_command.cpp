// The ssh command line of a terminal session. Outside text (hosts, users, key paths) can never
// become an option, an extra jump hop, a shell word or one of ssh's "%" tokens.
#include "terminal/ssh_command.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>

#include "common/error.h"

namespace skelvane::terminal {
namespace {

bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 controls U+0080..U+009F
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// A value ssh could read as an option, or whose control characters could rewrite the screen.
bool unsafe_name(std::string_view s) { return s.starts_with('-') || has_control(s); }

// A host name holds none of these, but a shell acts on them: ssh hands the target host to the
// hop's ProxyCommand through %h, and the jump host is written into it; the user's shell runs it.
bool shell_special(std::string_view s) {
  constexpr std::string_view kShellSpecial = "|&;<>()$`\\\"'*?{}#~!";
  for (size_t i = 0; i < s.size(); ++i) {
    if (kShellSpecial.find(s[i]) != std::string_view::npos || connection::white_space_at(s.substr(i)) != 0) {
      return true;
    }
  }
  return false;
}

// ssh expands "%x" tokens in ProxyCommand, ProxyJump and IdentityFile: keep "%" literal.
std::string escape_percent(std::string_view s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

// The hop runs as a ProxyCommand for either login: ssh starts the hop of a -J without our "-o"
// options, so an unknown hop key stopped at OpenSSH's yes/no question while the target's
// ConnectTimeout ran, and the tab closed under the user's answer. "[%h]:%p", as ssh's own -J
// passes it, because an IPv6 target needs the brackets; quoted, so the shell sees no glob.
void add_jump_host(std::vector<std::string>& args, const ConnectParams& p,
                   const std::optional<std::string>& home) {
  TunnelTarget jump = check_tunnel_settings(p.tunnel.host, p.tunnel.port, p.tunnel.user);
  bool key_login = p.tunnel.auth_type && *p.tunnel.auth_type == "key";
  if (unsafe_name(jump.host) || shell_special(jump.host)) throw Error(kInvalidTunnelHost);
  if (unsafe_name(jump.user)) throw Error(kInvalidTunnelUser);
  std::string identity =
      key_login && p.tunnel.key_path ? format_identity_option(*p.tunnel.key_path, home) : "";
  args.push_back("-o");
  args.push_back("ProxyCommand=ssh" + identity + " -p " + std::to_string(jump.port) +
                 " -W '[%h]:%p' -o StrictHostKeyChecking=accept-new " +
                 shell_single_quote(escape_percent(jump.user)) + "@" +
                 shell_single_quote(escape_percent(jump.host)));
}

}  // namespace

std::string shell_single_quote(std::string_view value) {
  if (value.empty()) return {};
  bool safe = true;
  for (char c : value) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
    if (!ok) safe = false;
  }
  if (safe) return std::string(value);
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string format_identity_option(std::string_view key_path, const std::optional<std::string>& home) {
  return " -i " + shell_single_quote(escape_percent(expand_home_in_path(key_path, home)));
}

bool is_local_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }

std::string remote_start_command(int64_t id) {
  return "echo $$ > ~/.skelvane_" + std::to_string(id) +
         ".pid 2>/dev/null; cat /run/motd.dynamic /etc/motd 2>/dev/null; exec \"${SHELL:-/bin/sh}\" "
         "-l";
}

std::vector<std::string> ssh_arguments(const ConnectParams& p, const std::optional<std::string>& home) {
  std::vector<std::string> args = {"-t",
                                   "-p",
                                   std::to_string(p.port),
                                   "-o",
                                   "StrictHostKeyChecking=accept-new",
                                   "-o",
                                   "ConnectTimeout=10"};
  if (p.tunnel.enabled) add_jump_host(args, p, home);
  if (unsafe_name(p.host) || shell_special(p.host)) throw Error(kInvalidHost);
  if (unsafe_name(p.user)) throw Error(kInvalidUser);
  if (p.auth_type == "key" && p.key_path) {
    args.push_back("-i");
    args.push_back(escape_percent(expand_home_in_path(*p.key_path, home)));
  }
  // "--": nothing after it is an option, whatever the target looks like.
  args.push_back("--");
  args.push_back(p.user + "@" + p.host);
  args.push_back(remote_start_command(p.id));
  return args;
}

std::string ssh_prompt_host(std::string_view host) {
  std::string name(host);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // ssh's own rewrite of an address: parsed as a number only (no look-up), written back.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return name;
  char numeric[NI_MAXHOST];
  if (found && !found->ai_next &&
      ::getnameinfo(found->ai_addr, found->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) ==
          0) {
    name = numeric;
  }
  ::freeaddrinfo(found);
  return name;
}

std::vector<StoredPassword> pending_passwords(const ConnectParams& p, std::string_view local_user) {
  std::vector<StoredPassword> out;
  bool server_password = p.auth_type != "key" && p.password && !p.password->empty();
  if (is_local_host(p.host)) {
    // No ssh runs, so no hop asks.
    if (server_password && !local_user.empty()) {
      out.push_back({{PasswordAccount::Asker::kSudo, std::string(local_user), ""}, *p.password});
    }
    return out;
  }
  if (p.tunnel.enabled && p.tunnel.auth_type && *p.tunnel.auth_type == "password" && p.tunnel.password &&
      !p.tunnel.password->empty()) {
    TunnelTarget jump = check_tunnel_settings(p.tunnel.host, p.tunnel.port, p.tunnel.user);
    out.push_back(
        {{PasswordAccount::Asker::kSsh, jump.user, ssh_prompt_host(jump.host)}, *p.tunnel.password});
  }
  if (server_password)
    out.push_back({{PasswordAccount::Asker::kSsh, p.user, ssh_prompt_host(p.host)}, *p.password});
  return out;
}

}  // namespace skelvane::terminal
