// The name of a hidden temporary file made beside a target before it is renamed over it.
#pragma once

#include <string>
#include <string_view>

namespace skelvane::platform {

// ".{base}.{suffix}{ending}", with `base` cut at the start of a UTF-8 character where the whole
// would pass the file system's limit on a name (NAME_MAX bytes), so that every name a folder can
// hold can be written through a temporary file beside it.
std::string hidden_temp_name(std::string_view base, std::string_view suffix, std::string_view ending);

}  // namespace skelvane::platform
