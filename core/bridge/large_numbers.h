// Numbers in a request text that neither an integer nor a double can hold ("1e400", 5,000
// digits). The JSON reader refuses a whole text for one of them, which would make every key of
// the request look missing; instead each such number becomes a marker that the argument readers
// report as the bad value of its own key.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace skelvane::bridge {

// `text` with every such number (outside strings) replaced by a marker; nullopt when it holds
// none.
std::optional<std::string> mark_large_numbers(std::string_view text);
// The number as the request wrote it, when `value` is a marker; otherwise null.
const std::string* large_number(const nlohmann::json& value);
// True for a number written with a fraction or an exponent.
bool written_as_float(std::string_view number);

}  // namespace skelvane::bridge
