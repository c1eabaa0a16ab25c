// Writing a whole buffer to a blocking descriptor: the loop that the catalogue's text files, the
// host-key store and SFTP downloads share. Each caller words its own failure.
#pragma once

#include <string_view>

namespace skelvane::platform {

// What write_all answers when a write took no byte and the system gave no errno.
inline constexpr int kWroteNothing = -1;

// Writes every byte of `data` to `fd`, writing the rest again after a short write or a signal.
// Returns 0 once all of it is written, else the errno of the write that failed, or kWroteNothing.
int write_all(int fd, std::string_view data);

}  // namespace skelvane::platform
