// The build's version and date as the page shows them.
#pragma once

#include <string>

namespace skelvane::app {

// Four dot-separated numbers: the package version cut at its first "-", padded to three, then "1".
std::string app_build_version();
// The build date text; "Build date unknown" when it cannot be told. Never fails.
std::string app_build_date();

}  // namespace skelvane::app
