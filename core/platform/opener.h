// Opening paths and addresses with the system's default handler.
#pragma once

#include <string>

namespace skelvane::platform {

// Opens a local path (a folder in the file manager, a file in its associated program) and
// returns once the system accepted the request. Throws Error with the system's text.
void open_path(const std::string& path);
// Opens an address (http, https, mailto) with the default handler. Throws Error on failure.
void open_uri(const std::string& uri);

}  // namespace skelvane::platform
