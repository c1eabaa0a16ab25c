// One entry of a local or remote directory listing.
#pragma once

#include <cstdint>
#include <string>

namespace skelvane::sftp {

struct FileEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  uint64_t size = 0;
  int64_t modified = 0;     // Unix seconds
  std::string permissions;  // ten characters, e.g. "drwxr-xr-x"
  std::string owner;        // empty where none is known
};

}  // namespace skelvane::sftp
