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

// What folder reads may still hold: one listing's share, or what a recursive delete holds on
// its way down (every folder above the one being read). Taken from the connection's limits.
struct ListingBudget {
  size_t entries = 0;
  size_t bytes = 0;  // of names and paths

  static ListingBudget of(const Connection& c);
  // Gives back what `entries` held, once they are gone.
  void give_back(const std::vector<RemoteEntry>& entries);
};

// The text of a folder read or a command that stops because the connection was closed.
inline constexpr const char* kConnectionClosed = "SFTP 연결이 닫혀 작업을 멈췄습니다.";

// The entries of a remote folder in the server's order, without "." and ".." and without empty
// names (no folder holds one: a server that sends it lies). Each entry is charged to `budget`;
// past it the read fails with the limit's text. With `stop_when_closed` the read also stops
// once the connection has been closed (kConnectionClosed).
std::vector<RemoteEntry> read_folder(Connection& c, const std::string& path, ListingBudget& budget,
                                     bool stop_when_closed);
// Removes `path`: with `is_dir` a folder and everything below it, else one file. A symbolic
// link, at the top or below, is removed as a link whatever `is_dir` says; nothing behind it is
// touched. A lying server cannot lead it elsewhere: a folder deeper than the connection's
// delete_depth, or an entry whose name holds "/", stops it before anything more is removed.
void remove_remote(Connection& c, const std::string& path, bool is_dir);
void rename_remote(Connection& c, const std::string& old_path, const std::string& new_path);
void mkdir_remote(Connection& c, const std::string& path);
// Makes every folder along `path`; fails when the folder is not there afterwards.
void mkdir_all_remote(Connection& c, const std::string& path);
// Runs `command` and answers its standard output, trimmed.
std::string exec_remote(Connection& c, const std::string& command);
// Runs `command` and answers its raw standard output (standard error is discarded). Output past
// the connection's limit fails with its text; a closed connection stops it (kConnectionClosed).
std::string run_command(Connection& c, const std::string& command);

}  // namespace skelvane::sftp
