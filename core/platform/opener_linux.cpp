// Opens paths and addresses through GIO's default handlers: an argument vector, never a shell.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/error.h"
#include "platform/opener.h"

namespace skelvane::platform {
namespace {

void launch(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    // A GIO error code counts within its own domain: it is no errno, so the message stands alone.
    std::string text = error ? error->message : "failed to open";
    if (error) g_error_free(error);
    throw Error(text);
  }
}

}  // namespace

void open_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw Error(os_error_text(errno));
  }
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  try {
    launch(uri);
  } catch (...) {
    g_free(uri);
    throw;
  }
  g_free(uri);
}

void open_uri(const std::string& uri) { launch(uri.c_str()); }

}  // namespace skelvane::platform
