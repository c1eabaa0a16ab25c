// The local file commands of the file browser: home folder, listing, delete, make folders, read a
// file, the Downloads folder and opening paths with the system. Local paths split on "/" only;
// "\" is an ordinary character of a name. Failures throw Error with the system's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/read_file.h"
#include "sftp/file_entry.h"

namespace skelvane::sftp {

std::string local_home();
std::vector<FileEntry> local_list(const std::string& path);
void local_delete(const std::string& path, bool is_dir);
void local_mkdir_all(const std::string& path);
// The bytes of a regular file of at most kMaxLocalFileBytes; anything else is refused before it
// is opened, so a named pipe or a device never holds the caller. Failures start with
// "파일 읽기 실패: ".
inline constexpr size_t kMaxLocalFileBytes = 16 * 1024 * 1024;
inline constexpr const char* kNotARegularFile = platform::kNotRegularFileText;
inline constexpr const char* kLocalFileTooLarge = "파일이 너무 큽니다 (최대 16 MB).";
std::vector<uint8_t> read_local_file(const std::string& path);
void open_local_path(const std::string& path);
// Throws Error "unknown path" when there is no Downloads folder.
std::string local_downloads_dir();
void open_downloads_dir();
// The path in Downloads for a file name that came from a remote host, making the folder when it
// is missing. Throws Error for a name that is not one plain name (empty, ".", "..", or holding
// "/", "\", ":" or NUL), "unknown path" when there is no Downloads folder, or the system's text
// when it cannot be made.
std::string downloads_target(const std::string& filename);

}  // namespace skelvane::sftp
