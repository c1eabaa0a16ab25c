// The update check: one HTTPS GET of the version file.
#pragma once

#include <optional>
#include <string>

namespace skelvane::app {

// The response body as text (invalid UTF-8 replaced), whatever the HTTP status; nullopt on any
// failure (the page receives a rejection with JSON null). Blocks up to 3 s.
std::optional<std::string> fetch_remote_version();

}  // namespace skelvane::app
