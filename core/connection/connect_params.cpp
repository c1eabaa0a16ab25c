/*
 * Tidies and checks the text fields of a connection: trims Unicode white space, turns optional
 * jump host settings into a checked target, and expands a leading "~/" in a path. Trimming works
 * on UTF-8 bytes and measures one character at a time, first from the front, then from the back.
 * The jump host check builds on it, so a host or user made only of white space counts as missing.
 */
#include "connection/connect_params.h"

#include <cstdlib>

#include "common/error.h"

namespace skelvane::connection {

size_t white_space_at(std::string_view s) {
  static constexpr std::string_view kMultiByte[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                                    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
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

namespace {

// Length of the Unicode white-space character at the end of `s`, or 0.
size_t white_space_before(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    // The character must fill the whole tail: for the tail " ab" white_space_at returns 1, not 3,
    // so the text's end is not cut off.
    if (white_space_at(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string trim_unicode_space(std::string_view s) {
  while (size_t n = white_space_at(s)) s.remove_prefix(n);
  while (size_t n = white_space_before(s)) s.remove_suffix(n);
  return std::string(s);
}

TunnelTarget check_tunnel_settings(const std::optional<std::string>& host, std::optional<uint16_t> port,
                                   const std::optional<std::string>& user) {
  std::string h = host ? trim_unicode_space(*host) : "";
  if (h.empty()) throw Error(kTunnelHostRequired);
  std::string u = user ? trim_unicode_space(*user) : "";
  if (u.empty()) throw Error(kTunnelUserRequired);
  return {h, port.value_or(22), u};
}

std::string expand_home_in_path(std::string_view path, const std::optional<std::string>& home) {
  if (path.starts_with("~/") && home) {
    std::string base = *home;
    // Dropping the slash keeps the join single: home "/" becomes "", and "~/k" gives "/k" instead
    // of "//k".
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + std::string(path.substr(2));
  }
  return std::string(path);
}

std::string expand_home_in_path(std::string_view path) {
  const char* home = std::getenv("HOME");
  return expand_home_in_path(path, home ? std::optional<std::string>(home) : std::nullopt);
}

}  // namespace skelvane::connection
