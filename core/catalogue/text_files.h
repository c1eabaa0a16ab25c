// Whole text files for backup and restore. write_text_file replaces the target only once the new
// content is completely on disk, so a failed write leaves the old file as it was.
#pragma once

#include <string>

namespace skelvane::catalogue {

void write_text_file(const std::string& path, const std::string& content);
std::string read_text_file(const std::string& path);

}  // namespace skelvane::catalogue
