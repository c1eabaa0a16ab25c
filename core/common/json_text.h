// Writing JSON text by hand where the key order or speed matters (records, event payloads).
// Invalid UTF-8 in a text is written as U+FFFD, so a damaged stored row never breaks a reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skelvane::json {

// Appends `text` as a JSON string (RFC 8259 escapes; non-ASCII written as UTF-8).
void append_string(std::string& out, std::string_view text);
// `text` as a JSON string.
std::string quote(std::string_view text);
// Length of the longest prefix of `bytes` that ends on a whole UTF-8 sequence, leaving out at
// most 3 trailing bytes of a sequence that is still incomplete.
size_t complete_utf8_prefix(std::string_view bytes);
// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
// `bytes` decoded as UTF-8, every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace skelvane::json
