#include "platform/private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/error.h"

namespace skelvane::platform {
namespace {

// Best effort: a folder or file of another owner cannot be narrowed, and refusing to start over
// one that worked before would help nobody.
void narrow(const std::filesystem::path& path, const struct stat& st) {
  if ((st.st_mode & 077) != 0) (void)::chmod(path.c_str(), st.st_mode & 07700);
}

}  // namespace

void make_private_folder(const std::filesystem::path& dir) {
  if (dir.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) throw Error(os_error_text(ec.value()));
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return;
  int err = errno;
  struct stat st {};
  if (err != EEXIST) throw Error(os_error_text(err));
  if (::stat(dir.c_str(), &st) != 0) throw Error(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) throw Error(os_error_text(ENOTDIR));
  narrow(dir, st);
}

void keep_private(const std::filesystem::path& file) {
  // By name, never through a descriptor of ours: closing one on a file that SQLite has open
  // would drop SQLite's locks on it.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) narrow(file, st);
}

}  // namespace skelvane::platform
