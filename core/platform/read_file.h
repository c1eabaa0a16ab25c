// Reading a whole regular file of bounded size without ever waiting: what the catalogue's text
// files and the file browser's local reads share. Each caller words its own limit.
#pragma once

#include <cstddef>
#include <string>

namespace skelvane::platform {

// What read_regular_file answers besides 0 and an errno value.
inline constexpr int kNotRegularFile = -1;  // a named pipe, a device or a socket
inline constexpr int kFileTooLarge = -2;    // more than the limit
// How the program words kNotRegularFile to the user, wherever it reads or writes whole files.
inline constexpr const char* kNotRegularFileText = "일반 파일이 아닙니다.";

// Reads all of `path` into `bytes` when it is a regular file of at most `limit` bytes. Anything
// else is refused before it is opened (a named pipe would hold the open until someone writes,
// a device such as /dev/zero never ends, opening some devices does something by itself) and
// again once it is open, in case the path was replaced in between. At most `limit` + 1 bytes
// are read, however large the file is or grows meanwhile. Returns 0, kNotRegularFile,
// kFileTooLarge or the errno of the failure (EISDIR for a folder).
int read_regular_file(const std::string& path, size_t limit, std::string& bytes);

// What read_regular_file does once `path` was looked at and found a regular file: opens it
// without waiting and refuses it again when it is something else by then (a pipe or device
// swapped in since the look), then reads it the same way, with the same answers.
int read_looked_at_file(const std::string& path, size_t limit, std::string& bytes);

}  // namespace skelvane::platform
