// Small text rules the SFTP side shares: Unicode white-space trimming, lower-casing for the
// listing order, UTF-8 checks, the listing order itself (folders first, then by name), and numbers
// grouped by thousands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "sftp/file_entry.h"

namespace skelvane::sftp {

// `text` without leading and trailing Unicode white space (text must be valid UTF-8).
std::string trim_unicode(std::string_view text);
// The Unicode lower-case form of valid UTF-8 `text`.
std::string lower_unicode(std::string_view text);
using json::is_valid_utf8;
// Stable sort: folders first, then by lower-cased name compared byte by byte.
void sort_listing(std::vector<FileEntry>& entries);
// 1000000 as "1,000,000".
std::string grouped_digits(size_t n);
// `folder` + "/" + `name`, without a second "/" when the folder already ends in one.
std::string join_path(const std::string& folder, const std::string& name);

}  // namespace skelvane::sftp
