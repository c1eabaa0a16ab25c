#include "sftp/remote_ops.h"

#include "common/error.h"
#include "common/json_text.h"
#include "sftp/connection.h"
#include "sftp/ssh_errors.h"
#include "sftp/ssh_handles.h"
#include "sftp/text_rules.h"

namespace skelvane::sftp {
namespace {

constexpr long kFolderMode = 0755;

unsigned int len(const std::string& s) { return static_cast<unsigned int>(s.size()); }

bool attrs_are_dir(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  return (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
         (a.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR;
}

void remove_recursive(Connection& c, LIBSSH2_SFTP* sftp, const std::string& path, bool is_dir) {
  if (!is_dir) {
    if (libssh2_sftp_unlink_ex(sftp, path.c_str(), len(path)) != 0) throw Error(c.sftp_error());
    return;
  }
  // Symbolic links carry their own file type, so they are removed as files, never followed.
  for (const RemoteEntry& entry : read_folder(c, path)) {
    remove_recursive(c, sftp, entry.path, attrs_are_dir(entry.attrs));
  }
  if (libssh2_sftp_rmdir_ex(sftp, path.c_str(), len(path)) != 0) throw Error(c.sftp_error());
}

}  // namespace

std::vector<RemoteEntry> read_folder(Connection& c, const std::string& path) {
  check_remote_path(path);
  LIBSSH2_SFTP* sftp = c.sftp();
  SftpHandlePtr dir(libssh2_sftp_open_ex(sftp, path.c_str(), len(path), 0, 0, LIBSSH2_SFTP_OPENDIR));
  if (!dir) throw Error(c.sftp_error());
  std::vector<RemoteEntry> entries;
  char name[4096];
  for (;;) {
    RemoteEntry entry;
    ssize_t n = libssh2_sftp_readdir_ex(dir.get(), name, sizeof name, nullptr, 0, &entry.attrs);
    if (n == 0) break;
    if (n < 0) throw Error(c.sftp_error());
    std::string_view raw(name, static_cast<size_t>(n));
    if (raw == "." || raw == "..") continue;
    entry.name = json::sanitize_utf8(raw);
    entry.path = join_path(path, entry.name);
    entries.push_back(std::move(entry));
  }
  c.close_later(std::move(dir));  // a listed folder has nothing to report at its close
  return entries;
}

void remove_remote(Connection& c, const std::string& path, bool is_dir) {
  check_remote_path(path);
  LIBSSH2_SFTP* sftp = c.sftp();
  if (is_dir) {
    // The flag comes from a listing that may be old, or from a server that reports a link's
    // target: the path itself decides. A link is removed as a link, and what it points to
    // is never read, let alone emptied.
    LIBSSH2_SFTP_ATTRIBUTES top{};
    if (libssh2_sftp_stat_ex(sftp, path.c_str(), len(path), LIBSSH2_SFTP_LSTAT, &top) != 0) {
      throw Error(c.sftp_error());
    }
    if ((top.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
        (top.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFLNK) {
      is_dir = false;
    }
  }
  remove_recursive(c, sftp, path, is_dir);
}

void rename_remote(Connection& c, const std::string& old_path, const std::string& new_path) {
  check_remote_path(old_path);
  check_remote_path(new_path);
  LIBSSH2_SFTP* sftp = c.sftp();
  long flags = LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;
  if (libssh2_sftp_rename_ex(sftp, old_path.c_str(), len(old_path), new_path.c_str(), len(new_path), flags) !=
      0) {
    throw Error(c.sftp_error());
  }
}

void mkdir_remote(Connection& c, const std::string& path) {
  check_remote_path(path);
  LIBSSH2_SFTP* sftp = c.sftp();
  if (libssh2_sftp_mkdir_ex(sftp, path.c_str(), len(path), kFolderMode) != 0) {
    throw Error(c.sftp_error());
  }
}

// The path with repeated and trailing "/" dropped ("" when it names no folder).
std::string folder_path(const std::string& path) {
  std::string out = !path.empty() && path[0] == '/' ? "/" : "";
  bool any = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) {
      if (any) out.push_back('/');
      out.append(path, start, slash - start);
      any = true;
    }
    start = slash + 1;
  }
  return any ? out : std::string();
}

void mkdir_all_remote(Connection& c, const std::string& path) {
  check_remote_path(path);
  LIBSSH2_SFTP* sftp = c.sftp();
  // Most folders are made below one that exists (a plan makes each folder's parent first), or
  // exist already: one request, or two, say so without asking for every folder above.
  const std::string full = folder_path(path);
  if (full.empty()) return;
  if (libssh2_sftp_mkdir_ex(sftp, full.c_str(), len(full), kFolderMode) == 0) return;
  std::string first_error = c.sftp_error();
  LIBSSH2_SFTP_ATTRIBUTES found{};
  if (libssh2_sftp_stat_ex(sftp, full.c_str(), len(full), LIBSSH2_SFTP_STAT, &found) == 0) {
    if (attrs_are_dir(found) || !(found.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) return;
    throw Error(first_error);
  }
  // Otherwise every folder along the path, from the top. An existing folder answers a failure
  // too, so each outcome alone says little.
  std::string last_error;
  for (size_t at = full[0] == '/' ? 1 : 0; at <= full.size(); ++at) {
    if (at < full.size() && full[at] != '/') continue;
    std::string prefix = full.substr(0, at);
    if (libssh2_sftp_mkdir_ex(sftp, prefix.c_str(), len(prefix), kFolderMode) != 0) {
      last_error = c.sftp_error();
    } else {
      last_error.clear();
    }
  }
  // Success only when the folder is really there.
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  if (libssh2_sftp_stat_ex(sftp, full.c_str(), len(full), LIBSSH2_SFTP_STAT, &attrs) == 0) {
    if (attrs_are_dir(attrs) || !(attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) return;
    throw Error(last_error.empty() ? sftp_status_text(LIBSSH2_FX_NOT_A_DIRECTORY) : last_error);
  }
  throw Error(last_error.empty() ? c.sftp_error() : last_error);
}

std::string run_command(Connection& c, const std::string& command) {
  LIBSSH2_SESSION* s = c.session();
  ChannelPtr channel(libssh2_channel_open_session(s));
  if (!channel) throw Error(library_error(s));
  // Unread standard error would fill the channel's window and stall standard output.
  libssh2_channel_handle_extended_data2(channel.get(), LIBSSH2_CHANNEL_EXTENDED_DATA_IGNORE);
  if (libssh2_channel_exec(channel.get(), command.c_str()) != 0) throw Error(library_error(s));
  std::string out;
  char buf[32768];
  for (;;) {
    ssize_t n = libssh2_channel_read(channel.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) throw Error(library_error(s));
    out.append(buf, static_cast<size_t>(n));
  }
  if (libssh2_channel_close(channel.get()) != 0 || libssh2_channel_wait_closed(channel.get()) != 0) {
    throw Error(library_error(s));
  }
  return out;
}

std::string exec_remote(Connection& c, const std::string& command) {
  if (command.find('\0') != std::string::npos) throw Error(nul_in_command_text());
  std::string out = run_command(c, command);
  if (!is_valid_utf8(out)) throw Error("stream did not contain valid UTF-8");
  return trim_unicode(out);
}

}  // namespace skelvane::sftp
