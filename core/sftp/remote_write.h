// Writing to a remote file with the server's whole channel window in flight: how much an upload
// hands the library at once, and one write call that waits out a used-up window. The transfer
// loops themselves live in transfers.cpp.
#pragma once

#include <libssh2_sftp.h>

#include <cstddef>

namespace skelvane::sftp {

class Connection;

// At most this much of an upload waits unacknowledged (100 MB/s over an 80 ms round trip).
inline constexpr size_t kMaxUploadInFlight = 8 * 1024 * 1024;

// How much an upload keeps handed to the library: twice the server's window on the SFTP
// channel, so that the window, not the acknowledgements, limits the flow; at most
// kMaxUploadInFlight. Starts the SFTP subsystem when there is none. Throws Error.
size_t upload_in_flight(Connection& c);

// Hands `size` bytes (the unacknowledged ones first, as the library wants them again) to the
// library and answers how many of them the server has acknowledged, at least 1. Throws Error
// with the library's text, "failed to write whole buffer" when the server takes nothing.
size_t write_acknowledged(Connection& c, LIBSSH2_SFTP_HANDLE* h, const char* data, size_t size);

}  // namespace skelvane::sftp
