// The remote listing: a folder's entries as FileEntry records with permission texts and owner
// names, folders first. Owner names come from one remote command per listing, and only for
// uids this connection has not looked up yet. A listing holds at most the connection's limits,
// and stops once the connection has been closed.
#pragma once

#include <libssh2_sftp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sftp/file_entry.h"

namespace skelvane::sftp {

class Connection;
using OwnerMap = std::unordered_map<uint32_t, std::string>;

std::vector<FileEntry> list_remote(Connection& c, const std::string& path);

// The owner look-up command for `uids`.
std::string owner_command(const std::vector<uint32_t>& uids);
// Reads "uid:name" lines of the owner command's output into `owners`.
void parse_owner_lines(std::string_view output, OwnerMap& owners);
// "drwxr-xr-x" and the like; "----------" without permissions.
std::string permission_text(const LIBSSH2_SFTP_ATTRIBUTES& attrs);
// One remote entry as a FileEntry; nullopt for "." and "..".
std::optional<FileEntry> sftp_entry_to_file_entry(std::string name, std::string path,
                                                  const LIBSSH2_SFTP_ATTRIBUTES& attrs,
                                                  const OwnerMap& owners);

}  // namespace skelvane::sftp
