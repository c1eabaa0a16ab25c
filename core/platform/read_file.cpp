/*
 * Reads a regular file of limited size into a string, checking its type by name before the open
 * and again on the open descriptor. read_regular_file() does the first check and hands over to
 * read_looked_at_file(), so both give the same answers.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"

namespace skelvane::platform {
namespace {

int refusal(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) ? 0 : kNotRegularFile;
}

}  // namespace

int read_regular_file(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (int refused = refusal(st)) return refused;
  return read_looked_at_file(path, limit, bytes);
}

int read_looked_at_file(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  struct stat st {};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return errno;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (int refused = refusal(st)) return refused;

  size_t expected = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // One spare byte shows the end of the file without growing the buffer. With limit 10, a 50-byte
  // file gets 11 bytes, and filling the eleventh proves it too large.
  bytes.resize(std::min(expected, limit) + 1);
  size_t size = 0;
  while (size <= limit) {
    // Reached when the file outgrew its reported size; doubling stops at limit + 1.
    if (size == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit + 1));
    ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      bytes.clear();
      return err;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  if (size > limit) {
    bytes.clear();
    bytes.shrink_to_fit();
    return kFileTooLarge;
  }
  bytes.resize(size);
  return 0;
}

}  // namespace skelvane::platform
