// Strict UTF-8 validation of stored and read text.
#pragma once

#include <string_view>

namespace skelvane::catalogue {

// No overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

}  // namespace skelvane::catalogue
