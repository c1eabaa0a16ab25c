#include "terminal/pty_output_json.h"

#include "common/json_text.h"

namespace skelvane::terminal {

std::string pty_output_payload(int64_t id, std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 32);
  out.append("{\"id\":").append(std::to_string(id)).append(",\"data\":");
  json::append_string(out, text);
  out.push_back('}');
  return out;
}

}  // namespace skelvane::terminal
