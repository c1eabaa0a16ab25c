// The texts of failed library and system calls, in the form the page shows them:
// "[SFTP(2)] no such file", "[Session(-18)] Authentication failed ..."; the system's texts are
// os_error_text's (common/error.h). Also the path check that gives the library's refusal of a
// NUL character before a request is sent.
#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <string>

namespace skelvane::sftp {

// The text of the session's last failure. When it was an SFTP status and `sftp` is given, the
// status text; otherwise the library's own message.
std::string library_error(LIBSSH2_SESSION* session, LIBSSH2_SFTP* sftp = nullptr);
// "[Session(code)] message".
std::string session_error_text(int code, const std::string& message);
// "[SFTP(status)] name" with the status's name from the protocol's table.
std::string sftp_status_text(unsigned long status);

// The library's refusal texts for NUL characters, given before any request is sent.
std::string nul_in_path_text();
std::string nul_in_command_text();
// Throws Error nul_in_path_text() when `path` holds a NUL character.
void check_remote_path(const std::string& path);

}  // namespace skelvane::sftp
