/*
 * Turns failure codes into the bracketed texts shown to the user, with library_error choosing
 * between the SFTP status and the session's own message.
 */
#include "sftp/ssh_errors.h"

#include <iterator>

#include "common/error.h"

namespace skelvane::sftp {
namespace {

// Indexed by the SFTP status code, so the order is fixed: a new name goes at the end, at the
// position equal to its code.
constexpr const char* kStatusNames[] = {
    "ok",
    "end of file",
    "no such file",
    "permission denied",
    "failure",
    "bad message",
    "no connection",
    "connection lost",
    "operation unsupported",
    "invalid handle",
    "no such path",
    "file already exists",
    "file is write protected",
    "no media available",
    "no space on filesystem",
    "quota exceeded",
    "unknown principal",
    "lock conflict",
    "directory not empty",
    "not a directory",
    "invalid filename",
    "link loop",
};

}  // namespace

std::string session_error_text(int code, const std::string& message) {
  return "[Session(" + std::to_string(code) + ")] " + message;
}

std::string sftp_status_text(unsigned long status) {
  // Status 2 gives "[SFTP(2)] no such file"; 0 and anything from 22 up, past the table's end, give
  // "unknown error".
  const char* name = status >= 1 && status < std::size(kStatusNames) ? kStatusNames[status] : "unknown error";
  return "[SFTP(" + std::to_string(status) + ")] " + name;
}

std::string library_error(LIBSSH2_SESSION* session, LIBSSH2_SFTP* sftp) {
  char* message = nullptr;
  int length = 0;
  // The last argument 0 leaves the message buffer with the session, so it is copied below and
  // never freed here.
  int code = libssh2_session_last_error(session, &message, &length, 0);
  if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp) {
    unsigned long status = libssh2_sftp_last_error(sftp);
    // With no status recorded, the session's message is used instead.
    if (status != LIBSSH2_FX_OK) return sftp_status_text(status);
  }
  std::string text = message && length > 0 ? std::string(message, static_cast<size_t>(length))
                                           : std::string("<failed to fetch the error message>");
  return session_error_text(code, text);
}

std::string nul_in_path_text() {
  return session_error_text(LIBSSH2_ERROR_INVAL, "path provided contains a 0 byte");
}

std::string nul_in_command_text() {
  return session_error_text(LIBSSH2_ERROR_INVAL,
                            "provided data contained a nul byte and could not be used as as string");
}

void check_remote_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw Error(nul_in_path_text());
}

}  // namespace skelvane::sftp
