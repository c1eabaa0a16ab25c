#include "sftp/remote_ops.h"

#include <algorithm>

#include "common/error.h"
#include "common/json_text.h"
#include "platform/memory_policy.h"
#include "sftp/connection.h"
#include "sftp/ssh_errors.h"
#include "sftp/ssh_handles.h"
#include "sftp/text_rules.h"

namespace skelvane::sftp {
namespace {

constexpr long kFolderMode = 0755;
// Room for a name of 4,096 bytes and the library's terminating NUL.
constexpr size_t kNameBuffer = 4096 + 1;
// The library takes SFTP packets of at most 256 KiB, so it hands out no longer name.
constexpr size_t kLongestName = 256 * 1024;
// Flags the library never leaves in attributes it filled (it stores 32 bits): an entry with an
// empty name and the end of the folder both answer 0, and only an entry fills the attributes.
constexpr unsigned long kNotFilled = ~0UL;
// A listing that held this much leaves its entries' blocks free in the allocator.
constexpr size_t kLargeListingBytes = size_t{16} << 20;

unsigned int len(const std::string& s) { return static_cast<unsigned int>(s.size()); }

bool attrs_are_dir(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  return (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
         (a.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR;
}

// Why the library could not hand out the next entry in kNameBuffer bytes: a longer name (read
// again into a buffer that holds any, to say how long) or an answer it cannot take apart.
std::string unreadable_entry_text(Connection& c, LIBSSH2_SFTP_HANDLE* dir) {
  char* name = c.scratch(kLongestName + 1);
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  ssize_t n = libssh2_sftp_readdir_ex(dir, name, kLongestName + 1, nullptr, 0, &attrs);
  if (n == LIBSSH2_ERROR_BUFFER_TOO_SMALL)
    return "폴더를 읽을 수 없습니다: 서버가 보낸 목록이 잘못되었습니다.";
  if (n < 0) return c.sftp_error();
  std::string start =
      json::sanitize_utf8(std::string_view(name, std::min<size_t>(static_cast<size_t>(n), 32)));
  return "폴더를 읽을 수 없습니다: 이름이 4,096바이트보다 긴 항목이 있습니다 (" +
         grouped_digits(static_cast<size_t>(n)) + "바이트, " + json::quote(start + "…") + ").";
}

// A recursive delete on its way down: what the folders above hold, and how deep it is.
struct DeleteWalk {
  ListingBudget budget;
  size_t depth = 0;
};

void remove_recursive(Connection& c, LIBSSH2_SFTP* sftp, const std::string& path, bool is_dir,
                      DeleteWalk& walk) {
  if (!is_dir) {
    if (libssh2_sftp_unlink_ex(sftp, path.c_str(), len(path)) != 0) throw Error(c.sftp_error());
    return;
  }
  // A server that lists a folder inside itself leads the walk down for ever.
  if (walk.depth >= c.limits().delete_depth) throw Error(tree_too_deep_text(c.limits()));
  std::vector<RemoteEntry> entries = read_folder(c, path, walk.budget, false);
  // No folder holds a name with "/": joined to the path it would point elsewhere ("../x").
  for (const RemoteEntry& entry : entries) {
    if (entry.name.find('/') != std::string::npos) {
      throw Error("삭제를 멈췄습니다: 폴더 안의 이름에 \"/\"가 있어 다른 곳을 가리킵니다 (" +
                  json::quote(entry.name) + ").");
    }
  }
  ++walk.depth;
  // Symbolic links carry their own file type, so they are removed as files, never followed.
  for (const RemoteEntry& entry : entries) {
    remove_recursive(c, sftp, entry.path, attrs_are_dir(entry.attrs), walk);
  }
  --walk.depth;
  walk.budget.give_back(entries);
  if (libssh2_sftp_rmdir_ex(sftp, path.c_str(), len(path)) != 0) throw Error(c.sftp_error());
}

}  // namespace

ListingBudget ListingBudget::of(const Connection& c) {
  return ListingBudget{.entries = c.limits().listing_entries, .bytes = c.limits().listing_bytes};
}

void ListingBudget::give_back(const std::vector<RemoteEntry>& held) {
  entries += held.size();
  for (const RemoteEntry& e : held) bytes += e.name.size() + e.path.size();
}

std::vector<RemoteEntry> read_folder(Connection& c, const std::string& path, ListingBudget& budget,
                                     bool stop_when_closed) {
  check_remote_path(path);
  LIBSSH2_SFTP* sftp = c.sftp();
  SftpHandlePtr dir(libssh2_sftp_open_ex(sftp, path.c_str(), len(path), 0, 0, LIBSSH2_SFTP_OPENDIR));
  if (!dir) throw Error(c.sftp_error());
  std::vector<RemoteEntry> entries;
  size_t bytes = 0;
  // A read that stops early gives back what it read at once (the pages too, when they were
  // many); the server still answers the folder's close.
  auto stop = [&](const std::string& text) {
    std::vector<RemoteEntry>().swap(entries);
    if (bytes >= kLargeListingBytes) platform::return_freed_memory_to_system();
    c.close_later(std::move(dir));
    throw Error(text);
  };
  char name[kNameBuffer];
  for (;;) {
    if (stop_when_closed && c.closing()) stop(kConnectionClosed);
    RemoteEntry entry;
    entry.attrs.flags = kNotFilled;
    ssize_t n = libssh2_sftp_readdir_ex(dir.get(), name, sizeof name, nullptr, 0, &entry.attrs);
    if (n == LIBSSH2_ERROR_BUFFER_TOO_SMALL) stop(unreadable_entry_text(c, dir.get()));
    if (n < 0) throw Error(c.sftp_error());
    if (n == 0 && entry.attrs.flags == kNotFilled) break;
    std::string_view raw(name, static_cast<size_t>(n));
    if (raw.empty() || raw == "." || raw == "..") continue;
    entry.name = json::sanitize_utf8(raw);
    entry.path = join_path(path, entry.name);
    if (entries.size() >= budget.entries) stop(too_many_entries_text(c.limits()));
    bytes += entry.name.size() + entry.path.size();
    if (bytes > budget.bytes) stop(too_many_name_bytes_text(c.limits()));
    entries.push_back(std::move(entry));
  }
  c.close_later(std::move(dir));  // a listed folder has nothing to report at its close
  budget.entries -= entries.size();
  budget.bytes -= bytes;
  if (bytes >= kLargeListingBytes) c.note_large_job();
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
  DeleteWalk walk{.budget = ListingBudget::of(c)};
  remove_recursive(c, sftp, path, is_dir, walk);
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
  if (!channel) throw Error(c.session_error());
  // Unread standard error would fill the channel's window and stall standard output.
  libssh2_channel_handle_extended_data2(channel.get(), LIBSSH2_CHANNEL_EXTENDED_DATA_IGNORE);
  if (libssh2_channel_exec(channel.get(), command.c_str()) != 0) throw Error(c.session_error());
  std::string out;
  char buf[32768];
  for (;;) {
    // A command whose output never ends: the channel is closed on the way out.
    if (c.closing()) throw Error(kConnectionClosed);
    ssize_t n = libssh2_channel_read(channel.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) throw Error(c.session_error());
    if (out.size() + static_cast<size_t>(n) > c.limits().command_output) {
      throw Error(command_output_too_long_text(c.limits()));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  if (libssh2_channel_close(channel.get()) != 0 || libssh2_channel_wait_closed(channel.get()) != 0) {
    throw Error(c.session_error());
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
