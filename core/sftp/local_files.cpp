/*
 * Serves the local side of the file browser with direct POSIX calls. Most entry points refuse a
 * path holding NUL first, then act, and turn a failed call's errno into an Error through
 * fail_errno. Deleting a folder empties it through open directory descriptors before the folder
 * itself is removed. Text meant for display is made valid UTF-8, while the system calls get the
 * path as it was given. downloads_target creates the Downloads folder through local_mkdir_all
 * before it returns a path inside it.
 */
#include "sftp/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/error.h"
#include "common/json_text.h"
#include "common/unique_fd.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "platform/read_file.h"
#include "sftp/ssh_errors.h"
#include "sftp/text_rules.h"

namespace skelvane::sftp {
namespace {

[[noreturn]] void fail_errno(int err) { throw Error(os_error_text(err)); }

// The system calls take C strings, which end at the first NUL: "a\0b" would otherwise act on "a".
void check_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw Error("file name contained an unexpected NUL byte");
}

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Removes what is below the folder open as `dirfd`, never following links.
void remove_below(int dirfd) {
  // On success the stream owns `dirfd` and closes it on every way out. On failure the descriptor
  // is still ours, and errno is saved first because close may change it.
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(dirfd));
  if (!dir) {
    int err = errno;
    ::close(dirfd);
    fail_errno(err);
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before the call,
    // tells them apart.
    errno = 0;
    dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno) fail_errno(errno);
      return;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) fail_errno(errno);
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW also covers an entry replaced by a link after the fstatat above: the open fails
      // instead of leading the walk elsewhere.
      int child = ::openat(::dirfd(dir.get()), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) fail_errno(errno);
      // The call takes over `child` and closes it. Each level keeps its own folder open meanwhile,
      // so a deep tree holds one descriptor per level.
      remove_below(child);
      if (::unlinkat(::dirfd(dir.get()), e->d_name, AT_REMOVEDIR) != 0) fail_errno(errno);
    } else if (::unlinkat(::dirfd(dir.get()), e->d_name, 0) != 0) {
      fail_errno(errno);
    }
  }
}

std::string downloads_text() {
  auto dir = platform::downloads_dir();
  if (!dir) throw Error("unknown path");
  return json::sanitize_utf8(dir->string());
}

}  // namespace

std::string local_home() {
  const char* home = std::getenv("HOME");
  if (!home || !is_valid_utf8(home)) return "/";
  return home;
}

std::vector<FileEntry> local_list(const std::string& path) {
  check_path(path);
  std::unique_ptr<DIR, DirClose> dir(::opendir(path.c_str()));
  if (!dir) fail_errno(errno);
  std::vector<FileEntry> entries;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir.get());
    if (!e) {
      // A listing that stopped part-way is an error, not a shorter folder.
      if (errno) fail_errno(errno);
      break;
    }
    // Skips "." and ".." along with every hidden name.
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    // An entry that cannot be examined, for example one deleted since readdir returned it, is left
    // out rather than failing the whole listing.
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    FileEntry f;
    f.name = json::sanitize_utf8(e->d_name);
    f.path = json::sanitize_utf8(join_path(path, e->d_name));
    f.is_dir = S_ISDIR(st.st_mode);
    // Folders and links show 0, as their st_size is not the size of a file's content.
    f.size = S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    f.modified = st.st_mtim.tv_sec > 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : 0;
    f.permissions = f.is_dir ? "d---------" : "----------";
    entries.push_back(std::move(f));
  }
  sort_listing(entries);
  return entries;
}

void local_delete(const std::string& path, bool is_dir) {
  check_path(path);
  if (!is_dir) {
    if (::unlink(path.c_str()) != 0) fail_errno(errno);
    return;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link in place of the folder is reported as "not a directory" instead of as a loop of links.
  if (fd < 0) fail_errno(errno == ELOOP ? ENOTDIR : errno);
  remove_below(fd);
  if (::rmdir(path.c_str()) != 0) fail_errno(errno);
}

// Makes each prefix in turn, skipping empty parts: "/a//b" makes "/a", then "/a/b". An empty path
// or "/" makes nothing.
void local_mkdir_all(const std::string& path) {
  check_path(path);
  std::string prefix = !path.empty() && path[0] == '/' ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) {
      if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
      prefix.append(path, start, slash - start);
      if (::mkdir(prefix.c_str(), 0777) != 0) {
        int err = errno;
        struct stat st {};
        // Trying mkdir first and checking afterwards lets another process make the same folder
        // meanwhile. stat follows links, so a link to a folder counts as one.
        if (err != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          fail_errno(err);
        }
      }
    }
    start = slash + 1;
  }
}

std::vector<uint8_t> read_local_file(const std::string& path) {
  try {
    // Inside the try, so that a refused path gets the same prefix as a failed read.
    check_path(path);
    std::string bytes;
    int err = platform::read_regular_file(path, kMaxLocalFileBytes, bytes);
    if (err == platform::kNotRegularFile) throw Error(kNotARegularFile);
    if (err == platform::kFileTooLarge) throw Error(kLocalFileTooLarge);
    if (err != 0) fail_errno(err);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  } catch (const Error& e) {
    throw Error(std::string("파일 읽기 실패: ") + e.what());
  }
}

void open_local_path(const std::string& path) {
  check_path(path);
  platform::open_path(path);
}

std::string local_downloads_dir() { return downloads_text(); }

void open_downloads_dir() {
  auto dir = platform::downloads_dir();
  if (!dir) throw Error("unknown path");
  // The opener gets the folder's own bytes, not the sanitized text that local_downloads_dir
  // returns.
  platform::open_path(dir->string());
}

std::string downloads_target(const std::string& filename) {
  // One plain name inside the folder: no "/" and no NUL. A backslash is an ordinary character
  // of a name on Linux, as on the remote host; a colon, which names a drive elsewhere, stays
  // refused.
  constexpr std::string_view kSeparators("/:\0", 3);
  if (filename.empty() || filename == "." || filename == ".." ||
      filename.find_first_of(kSeparators) != std::string::npos) {
    throw Error("잘못된 파일 이름입니다: 다운로드 폴더 안의 파일 이름 하나만 쓸 수 있습니다 (" +
                json::sanitize_utf8(filename.substr(0, filename.find('\0'))) + ")");
  }
  auto dir = platform::downloads_dir();
  if (!dir) throw Error("unknown path");
  local_mkdir_all(dir->string());  // a fresh account may have none yet
  std::string folder = json::sanitize_utf8(dir->string());
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder + filename;
}

}  // namespace skelvane::sftp
