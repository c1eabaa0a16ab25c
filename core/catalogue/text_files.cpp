// write_text_file and read_text_file with the system's error texts ("... (os error N)").
#include "catalogue/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/error.h"
#include "common/json_text.h"
#include "common/unique_fd.h"
#include "platform/read_file.h"
#include "platform/temp_name.h"
#include "platform/write_all.h"

namespace skelvane::catalogue {
namespace {

[[noreturn]] void throw_os(int err) { throw Error(os_error_text(err)); }

void write_content(int fd, std::string_view data) {
  int err = platform::write_all(fd, data);
  if (err == platform::kWroteNothing) throw Error("failed to write whole buffer");
  if (err != 0) throw_os(err);
}

std::string temp_name(const std::string& dir, const std::string& base) {
  static std::random_device device;
  std::mt19937_64 gen(device());
  return dir + "/" + platform::hidden_temp_name(base, std::to_string(gen() % 1000000000ULL), ".tmp");
}

// Writes a temporary file beside `target` and renames it over the target. `old` is the
// target's status when it exists, so its mode (and, where allowed, its owner) are kept.
// Returns false, having changed nothing, when the folder refuses new files.
bool replace_atomically(const std::string& target, const std::string& content, const struct stat* old) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
    tmp = temp_name(dir, base);
    fd.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    if (old && (errno == EACCES || errno == EPERM)) return false;
    throw_os(errno);
  }
  try {
    if (old) {
      if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
        // Not ours to give away: the new file keeps our ownership.
      }
      if (::fchmod(fd.get(), old->st_mode & 07777) != 0) throw_os(errno);
    }
    write_content(fd.get(), content);
    if (::fsync(fd.get()) != 0) throw_os(errno);
    if (::close(fd.release()) != 0) throw_os(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) throw_os(errno);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd) ::fsync(dir_fd.get());
  return true;
}

}  // namespace

// Opened without waiting and without truncating, so that what turns out not to be a regular
// file is refused untouched.
void write_in_place(const std::string& path, const std::string& content) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd) throw_os(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_os(errno);
  if (!S_ISREG(st.st_mode)) throw Error(kNotARegularFile);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw_os(errno);
  if (::ftruncate(fd.get(), 0) != 0) throw_os(errno);
  write_content(fd.get(), content);
  if (::close(fd.release()) != 0) throw_os(errno);
}

void write_text_file(const std::string& path, const std::string& content) {
  struct stat link_st {};
  if (::lstat(path.c_str(), &link_st) != 0) {
    if (errno != ENOENT) throw_os(errno);
    replace_atomically(path, content, nullptr);
    return;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) throw_os(errno);
    write_in_place(path, content);  // a link to a file not made yet
    return;
  }
  // Only a regular file is written. A named pipe would hold the open (and the window) until
  // someone reads it, a device is no place for a backup, and renaming over either would
  // replace the node itself. Both are refused before they are opened.
  if (S_ISDIR(st.st_mode)) throw_os(EISDIR);
  if (!S_ISREG(st.st_mode)) throw Error(kNotARegularFile);
  // Through a symbolic link the file it names is replaced, not the link.
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) throw_os(errno);
  if (!replace_atomically(real, content, &st)) write_in_place(real, content);
}

std::string read_text_file(const std::string& path) {
  std::string bytes;
  int err = platform::read_regular_file(path, kMaxTextFileBytes, bytes);
  if (err == platform::kNotRegularFile) throw Error(kNotARegularFile);
  if (err == platform::kFileTooLarge) throw Error(kTextFileTooLarge);
  if (err != 0) throw_os(err);
  if (!json::is_valid_utf8(bytes)) throw Error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace skelvane::catalogue
