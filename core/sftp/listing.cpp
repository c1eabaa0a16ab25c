/*
 * Turns a remote folder's raw SFTP entries into sorted FileEntry records. list_remote reads the
 * folder, collects the distinct uids, has look_up_owners fill the connection's owner map, and only
 * then converts the entries, because the conversion takes names from that map. The look-up builds
 * a shell loop, runs it on the server and parses the lines it prints. The map is kept with the
 * connection, so later listings reuse it; an empty name in it means the uid was asked for and none
 * was found.
 */
#include "sftp/listing.h"

#include <algorithm>
#include <set>

#include "sftp/connection.h"
#include "sftp/remote_ops.h"
#include "sftp/text_rules.h"

namespace skelvane::sftp {
namespace {

// A decimal uid, with one leading "+" allowed. Ten digits are enough for UINT32_MAX (4294967295)
// and cannot overflow the 64-bit value, so 4294967296 gets as far as the range check and is
// refused there. `uid` is written only on success.
bool parse_uid(std::string_view text, uint32_t& uid) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (value > UINT32_MAX) return false;
  uid = static_cast<uint32_t>(value);
  return true;
}

// Looks up the uids this connection has not seen yet; a failed look-up is retried next time.
void look_up_owners(Connection& c, const std::set<uint32_t>& uids) {
  std::vector<uint32_t> missing;
  for (uint32_t uid : uids) {
    if (!c.owners().count(uid)) missing.push_back(uid);
  }
  if (missing.empty()) return;
  std::string output;
  try {
    output = run_command(c, owner_command(missing));
  } catch (...) {
    // Owner names are optional: the listing goes on with numbers, and since nothing is stored
    // these uids still count as missing.
    return;
  }
  if (!is_valid_utf8(output)) return;
  OwnerMap found;
  parse_owner_lines(output, found);
  for (uint32_t uid : missing) {
    auto it = found.find(uid);
    // A uid that got no name is stored as empty, which keeps the next listing from asking for it
    // again.
    c.owners()[uid] = it == found.end() ? std::string() : it->second;
  }
}

}  // namespace

std::string owner_command(const std::vector<uint32_t>& uids) {
  std::string cmd = "for u in ";
  for (size_t i = 0; i < uids.size(); ++i) {
    if (i) cmd.push_back(' ');
    cmd += std::to_string(uids[i]);
  }
  // id is tried first, then getent. A uid neither can name prints nothing, so asking for 0 and
  // 1000 may yield just "0:root".
  cmd +=
      "; do n=$(id -nu \"$u\" 2>/dev/null || getent passwd \"$u\" 2>/dev/null | cut -d: -f1); "
      "[ -n \"$n\" ] && echo \"$u:$n\"; done";
  return cmd;
}

void parse_owner_lines(std::string_view output, OwnerMap& owners) {
  while (!output.empty()) {
    size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    uint32_t uid = 0;
    std::string_view name = line.substr(colon + 1);
    if (!parse_uid(line.substr(0, colon), uid) || name.empty()) continue;
    owners[uid] = std::string(name);
  }
}

std::string permission_text(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  if (!(a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) return "----------";
  std::string text;
  text.push_back((a.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR ? 'd' : '-');
  static constexpr char kLetters[] = "rwxrwxrwx";
  // The mask starts at the owner's read bit and moves right once per letter, so 0750 gives
  // "rwxr-x---".
  for (int bit = 0; bit < 9; ++bit) {
    text.push_back((a.permissions & (0400u >> bit)) ? kLetters[bit] : '-');
  }
  return text;
}

std::optional<FileEntry> sftp_entry_to_file_entry(std::string name, std::string path,
                                                  const LIBSSH2_SFTP_ATTRIBUTES& a, const OwnerMap& owners) {
  if (name == "." || name == "..") return std::nullopt;
  FileEntry e;
  e.name = std::move(name);
  e.path = std::move(path);
  e.is_dir = (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
             (a.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR;
  e.size = (a.flags & LIBSSH2_SFTP_ATTR_SIZE) ? a.filesize : 0;
  e.modified = (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) ? static_cast<int64_t>(a.mtime) : 0;
  e.permissions = permission_text(a);
  if (a.flags & LIBSSH2_SFTP_ATTR_UIDGID) {
    uint32_t uid = static_cast<uint32_t>(a.uid);
    auto it = owners.find(uid);
    e.owner = it != owners.end() && !it->second.empty() ? it->second : std::to_string(uid);
  }
  return e;
}

std::vector<FileEntry> list_remote(Connection& c, const std::string& path) {
  ListingBudget budget = ListingBudget::of(c);
  std::vector<RemoteEntry> entries = read_folder(c, path, budget, true);
  std::set<uint32_t> uids;
  for (const RemoteEntry& r : entries) {
    if (r.attrs.flags & LIBSSH2_SFTP_ATTR_UIDGID) uids.insert(static_cast<uint32_t>(r.attrs.uid));
  }
  std::vector<FileEntry> list;
  list.reserve(entries.size());
  look_up_owners(c, uids);
  for (RemoteEntry& r : entries) {
    if (auto e = sftp_entry_to_file_entry(std::move(r.name), std::move(r.path), r.attrs, c.owners())) {
      list.push_back(std::move(*e));
    }
  }
  sort_listing(list);
  return list;
}

}  // namespace skelvane::sftp
