// Whole text files for backup and restore. write_text_file replaces the target only once the new
// content is completely on disk, so a failed write leaves the old file as it was. Both take
// regular files only (an existing target of another kind is refused before it is opened, so
// neither waits on a pipe or device); read_text_file reads at most kMaxTextFileBytes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/read_file.h"

namespace skelvane::catalogue {

inline constexpr size_t kMaxTextFileBytes = 16 * 1024 * 1024;
inline constexpr const char* kTextFileTooLarge = "파일이 너무 큽니다 (최대 16 MB).";
inline constexpr const char* kNotARegularFile = platform::kNotRegularFileText;

void write_text_file(const std::string& path, const std::string& content);
std::string read_text_file(const std::string& path);

// What write_text_file does with a regular file it cannot replace (one a link names that does
// not exist yet, or one in a folder that refuses new files): writes it in place. What is no
// regular file by the time it is open (a pipe or device swapped in since it was looked at) is
// refused with kNotARegularFile, untouched; a pipe without a reader fails at once.
void write_in_place(const std::string& path, const std::string& content);

}  // namespace skelvane::catalogue
