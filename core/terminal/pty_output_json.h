// The "pty-output" payload, {"id":..,"data":..}, for text the reader has already repaired.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skelvane::terminal {

std::string pty_output_payload(int64_t id, std::string_view valid_utf8_text);

}  // namespace skelvane::terminal
