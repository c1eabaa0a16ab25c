// Values in a request text that the JSON reader cannot hold: numbers that neither an integer nor
// a double can hold ("1e400", 5,000 digits) and strings that are not Unicode text (a lone
// surrogate escape such as "\ud800X", bytes that are not UTF-8). The reader refuses a whole text
// for one of them, which would make every key of the request look missing; instead each such
// value becomes a marker that the argument readers report as the bad value of its own key. An
// object key that is not Unicode text becomes a key no reader looks up. Only values written as
// JSON's grammar allows are marked: a raw control character, an escape JSON lacks ("\a"), a \u
// without four hex digits or a number such as 01e400 leaves the text what it is, not JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace skelvane::bridge {

// `text` with every such value replaced by a marker; nullopt when it holds none.
std::optional<std::string> mark_unreadable_values(std::string_view text);
// The number as the request wrote it, when `value` is a number marker; otherwise null.
const std::string* large_number(const nlohmann::json& value);
// The string as the request wrote it (between its quotes, escapes as written, cut short when
// long), when `value` is a string marker; otherwise null.
const std::string* unreadable_text(const nlohmann::json& value);
// True for either kind of marker (which must never be read as an object).
bool is_marker(const nlohmann::json& value);
// True for a number written with a fraction or an exponent.
bool written_as_float(std::string_view number);

}  // namespace skelvane::bridge
