// The build's version and date as the page shows them.
#pragma once

#include <string>
#include <string_view>

namespace skelvane::app {

// Four dot-separated numbers: the package version cut at its first "-", padded to three, then "1".
std::string app_build_version();
// The build's date and time, "%Y-%m-%d %H:%M:%S" (UTC, or SOURCE_DATE_EPOCH). Never fails.
std::string app_build_date();

// The four-part build version made from a package version such as "1.0.7" or "1.0.7-beta.2".
std::string build_version_of(std::string_view package_version);
// `build_time` ("%Y-%m-%d %H:%M:%S") parsed and written again in that form; unchanged when it
// is no valid date and time in that form.
std::string build_date_of(std::string_view build_time);

}  // namespace skelvane::app
