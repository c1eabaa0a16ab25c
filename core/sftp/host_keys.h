// The SFTP side's host-key store: OpenSSH known_hosts lines in the application data folder.
// A key not seen before for a host and port is accepted and remembered; a different key for the
// same host and port (of any key type) refuses the connection, and so does a key on an
// "@revoked" line for the host, whatever the other lines say; an unreadable store refuses too.
#pragma once

#include <libssh2.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace skelvane::sftp {

std::filesystem::path host_key_store_path();
// Checks the key the server showed in `session`'s handshake. Throws Error with the refusal text.
void check_host_key(LIBSSH2_SESSION* session, const std::string& host, uint16_t port);

// Exposed for tests: the store's host field for a host and port ("h" or "[h]:port").
std::string known_hosts_name(const std::string& host, uint16_t port);

}  // namespace skelvane::sftp
