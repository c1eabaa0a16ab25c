// The ssh command line of a terminal session. Outside text (hosts, users, key paths) can never
// become an option, an extra jump hop, a shell word or one of ssh's "%" tokens.
#include "terminal/ssh_command.h"

#include <cstdlib>

#include "common/error.h"

namespace skelvane::terminal {
namespace {

// Length of the Unicode white-space character at the start of `s`, or 0.
size_t white_space_at(std::string_view s) {
  static constexpr std::string_view kMultiByte[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // U+2000..U+200A
  if (s.size() >= 3 && s.substr(0, 2) == "\xE2\x80" && static_cast<unsigned char>(s[2]) >= 0x80 &&
      static_cast<unsigned char>(s[2]) <= 0x8A) {
    return 3;
  }
  for (std::string_view w : kMultiByte) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

size_t white_space_before(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (white_space_at(tail) == len) return len;
  }
  return 0;
}

std::string trim(std::string_view s) {
  while (size_t n = white_space_at(s)) s.remove_prefix(n);
  while (size_t n = white_space_before(s)) s.remove_suffix(n);
  return std::string(s);
}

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

// A -J field that would split into more hops (",") or be cut at a blank.
bool splits_jump(std::string_view s) {
  for (size_t i = 0; i < s.size(); i += 1) {
    if (s[i] == ',' || white_space_at(s.substr(i)) != 0) return true;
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

// ssh reads a -J host "a:b:c" as host and port; an IPv6 address needs its brackets.
std::string bracket_ipv6(const std::string& host) {
  if (host.find(':') == std::string::npos || host.starts_with('[')) return host;
  return "[" + host + "]";
}

void add_jump_host(std::vector<std::string>& args, const ConnectParams& p,
                   const std::optional<std::string>& home) {
  TunnelTarget jump = check_tunnel_settings(p.tunnel_host, p.tunnel_port, p.tunnel_user);
  bool proxy_command = p.tunnel_auth_type && *p.tunnel_auth_type == "key";
  if (unsafe_name(jump.host) || (!proxy_command && splits_jump(jump.host))) {
    throw Error(kInvalidTunnelHost);
  }
  if (unsafe_name(jump.user) || (!proxy_command && splits_jump(jump.user))) {
    throw Error(kInvalidTunnelUser);
  }
  std::string port = std::to_string(jump.port);
  if (proxy_command) {
    std::string identity = p.tunnel_key_path ? format_identity_option(*p.tunnel_key_path, home) : "";
    args.push_back("-o");
    args.push_back("ProxyCommand=ssh" + identity + " -p " + port +
                   " -W %h:%p -o StrictHostKeyChecking=accept-new " +
                   shell_single_quote(escape_percent(jump.user)) + "@" +
                   shell_single_quote(escape_percent(jump.host)));
  } else {
    args.push_back("-J");
    args.push_back(escape_percent(jump.user) + "@" + bracket_ipv6(escape_percent(jump.host)) + ":" +
                   port);
  }
}

}  // namespace

TunnelTarget check_tunnel_settings(const std::optional<std::string>& host,
                                   std::optional<uint16_t> port,
                                   const std::optional<std::string>& user) {
  std::string h = host ? trim(*host) : "";
  if (h.empty()) throw Error(kTunnelHostRequired);
  std::string u = user ? trim(*user) : "";
  if (u.empty()) throw Error(kTunnelUserRequired);
  return {h, port.value_or(22), u};
}

std::string shell_single_quote(std::string_view value) {
  if (value.empty()) return {};
  bool safe = true;
  for (char c : value) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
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

std::string expand_home_in_path(std::string_view path, const std::optional<std::string>& home) {
  if (path.size() >= 2 && path.starts_with("~/") && home) {
    return *home + "/" + std::string(path.substr(2));
  }
  return std::string(path);
}

std::string expand_home_in_path(std::string_view path) {
  const char* home = std::getenv("HOME");
  return expand_home_in_path(path, home ? std::optional<std::string>(home) : std::nullopt);
}

std::string format_identity_option(std::string_view key_path,
                                   const std::optional<std::string>& home) {
  return " -i " + shell_single_quote(escape_percent(expand_home_in_path(key_path, home)));
}

bool is_local_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }

std::string remote_start_command(int64_t id) {
  return "echo $$ > ~/.skelvane_" + std::to_string(id) +
         ".pid 2>/dev/null; cat /run/motd.dynamic /etc/motd 2>/dev/null; exec \"${SHELL:-/bin/sh}\" "
         "-l";
}

std::vector<std::string> ssh_arguments(const ConnectParams& p,
                                       const std::optional<std::string>& home) {
  std::vector<std::string> args = {"-t", "-p", std::to_string(p.port), "-o",
                                   "StrictHostKeyChecking=accept-new", "-o", "ConnectTimeout=10"};
  if (p.tunnel_enabled) add_jump_host(args, p, home);
  if (unsafe_name(p.host)) throw Error(kInvalidHost);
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

std::vector<std::string> pending_passwords(const ConnectParams& p) {
  std::vector<std::string> out;
  if (p.tunnel_enabled && p.tunnel_auth_type && *p.tunnel_auth_type == "password" &&
      p.tunnel_password && !p.tunnel_password->empty()) {
    out.push_back(*p.tunnel_password);
  }
  if (p.auth_type != "key" && p.password && !p.password->empty()) out.push_back(*p.password);
  return out;
}

}  // namespace skelvane::terminal
