// Reading and writing OpenSSH known_hosts text: its lines with their markers, and host fields
// matched as OpenSSH matches them (comma lists, "*" and "?" wildcards, "!" negation, letter case
// ignored, hashed "|1|salt|hash" names).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skelvane::sftp {

enum class KnownHostsMarker {
  kNone,     // an ordinary line: the host's key
  kRevoked,  // "@revoked": the key must never be accepted for the hosts named
  kOther,    // "@cert-authority" or a marker OpenSSH does not know: names no key of a host
};

struct KnownHostsLine {
  KnownHostsMarker marker = KnownHostsMarker::kNone;
  std::string hosts;  // the host field as written
  std::string key;    // the key's bytes; empty when its Base64 cannot be read
};

// The lines that hold a host field, a key type and a key; comments and short lines are left out.
std::vector<KnownHostsLine> parse_known_hosts(std::string_view text);

// Whether the host field `hosts` names `name` ("host", or "[host]:port" off port 22): one of its
// patterns matches and none of its negated ones does.
bool names_host(std::string_view hosts, const std::string& name);

// The host field to write for `name`: the name itself when it is a plain one, else its hash, so
// a host text with blanks, commas or wildcards can never change what the line says.
std::string host_field_for(const std::string& name);

std::string base64(std::string_view bytes, bool padded = true);

}  // namespace skelvane::sftp
