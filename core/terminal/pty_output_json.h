// The "pty-output" payload, {"id":..,"data":..}, for text the reader has already repaired.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skelvane::terminal {

std::string pty_output_payload(int64_t id, std::string_view valid_utf8_text);
// Appends the text of `later`, a payload of the same session, to `payload`: one event instead of
// two, as if both texts had been read at once.
void append_pty_output_payload(std::string& payload, std::string_view later);

}  // namespace skelvane::terminal
