// The "pty-output" payload, {"id":..,"data":..}, for text the reader has already repaired.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::terminal {

std::string pty_output_payload(int64_t id, std::string_view valid_utf8_text);
// The payload of the texts one after the other; each text's memory is let go once it has been
// written into the payload, so a large batch is never held twice.
std::string pty_output_payload(int64_t id, std::vector<std::string>& valid_utf8_texts);
// Appends the text of `later`, a payload of the same session, to `payload`: one event instead of
// two, as if both texts had been read at once.
void append_pty_output_payload(std::string& payload, std::string_view later);

}  // namespace skelvane::terminal
