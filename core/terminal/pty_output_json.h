// The "pty-output" payload, {"id":..,"data":..}, written for text that is known to be valid
// UTF-8 (the reader repaired it): the output thread's hot path, so runs of plain characters
// are copied at once instead of going through the general writer's repair pass again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skelvane::terminal {

std::string pty_output_payload(int64_t id, std::string_view valid_utf8_text);

}  // namespace skelvane::terminal
