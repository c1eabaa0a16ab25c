// The remote operations that are not listings or transfers: the folder read, recursive delete,
// rename, make folder(s) and running a command. Each throws Error with the library's text.
#pragma once

#include <libssh2_sftp.h>

#include <string>
#include <vector>

namespace skelvane::sftp {

class Connection;

struct RemoteEntry {
  std::string name;  // valid UTF-8 (invalid sequences replaced)
  std::string path;
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
};

// The entries of a remote folder in the server's order, without "." and "..".
std::vector<RemoteEntry> read_folder(Connection& c, const std::string& path);
// Removes `path`: with `is_dir` a folder and everything below it, else one file. A symbolic
// link, at the top or below, is removed as a link whatever `is_dir` says; nothing behind it is
// touched.
void remove_remote(Connection& c, const std::string& path, bool is_dir);
void rename_remote(Connection& c, const std::string& old_path, const std::string& new_path);
void mkdir_remote(Connection& c, const std::string& path);
// Makes every folder along `path`; fails when the folder is not there afterwards.
void mkdir_all_remote(Connection& c, const std::string& path);
// Runs `command` and answers its standard output, trimmed.
std::string exec_remote(Connection& c, const std::string& command);
// Runs `command` and answers its raw standard output (standard error is discarded).
std::string run_command(Connection& c, const std::string& command);

}  // namespace skelvane::sftp
