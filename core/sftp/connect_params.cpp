/*
 * Turns typed connection fields into usable values: trimmed tunnel settings with a default port,
 * and a path whose leading "~/" becomes the home folder.
 */
#include "sftp/connect_params.h"

#include <cstdlib>

#include "common/error.h"
#include "common/json_text.h"
#include "sftp/text_rules.h"

namespace skelvane::sftp {

TunnelTarget check_tunnel_settings(const std::optional<std::string>& host,
                                   std::optional<uint16_t> port,
                                   const std::optional<std::string>& user) {
  TunnelTarget target;
  // Trimmed before the test for empty, so a host of blanks alone is refused as missing.
  target.host = trim_unicode(json::sanitize_utf8(host.value_or("")));
  if (target.host.empty()) throw Error("SSH 터널 호스트가 필요합니다.");
  target.user = trim_unicode(json::sanitize_utf8(user.value_or("")));
  if (target.user.empty()) throw Error("SSH 터널 사용자명이 필요합니다.");
  target.port = port.value_or(22);
  return target;
}

std::string expand_home_in_path(const std::string& path) {
  // Only "~/" is expanded; "~" alone and "~user/x" come back unchanged.
  if (path.size() < 2 || path[0] != '~' || path[1] != '/') return path;
  const char* home = std::getenv("HOME");
  if (!home) return path;
  std::string base(home);
  // Avoids a double slash: HOME "/home/a/" and "~/k" give "/home/a/k", and HOME "/" gives "/k".
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + path.substr(2);
}

}  // namespace skelvane::sftp
