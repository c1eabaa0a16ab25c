// Folder resolution on Linux through GLib's XDG lookups.
#include <glib.h>

#include <cstdlib>
#include <system_error>

#include "platform/folders.h"

namespace skelvane::platform {

// GLib owns the returned string; building the path copies it.
std::filesystem::path app_data_dir() { return std::filesystem::path(g_get_user_data_dir()) / kAppIdentifier; }

std::optional<std::filesystem::path> downloads_dir() {
  // A null or empty answer from GLib means no download folder is configured, and HOME decides
  // instead.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) {
    return std::filesystem::path(dir);
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / "Downloads";
  }
  return std::nullopt;
}

std::string home_dir() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string("/");
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  // The kernel resolves this link to the running program, whatever argv[0] or the working
  // directory says; /opt/x/bin/app gives /opt/x/bin.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

}  // namespace skelvane::platform
