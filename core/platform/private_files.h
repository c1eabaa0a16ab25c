// Folders and files that only their owner may read or write: the application data folder, the
// catalogue and the password key. Hosts, users and key paths are nobody else's business.
#pragma once

#include <filesystem>

namespace skelvane::platform {

// Creates `dir` with mode 0700 (its missing parents as usual); an existing folder loses every
// right of group and others. Throws Error with the system's text when it cannot be created or
// something other than a folder stands in its place.
void make_private_folder(const std::filesystem::path& dir);

// Takes every right of group and others from the regular file `file` when it exists. Never
// throws: whoever opens the file reports what is wrong with it.
void keep_private(const std::filesystem::path& file);

}  // namespace skelvane::platform
