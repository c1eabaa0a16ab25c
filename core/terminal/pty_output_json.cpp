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

void append_pty_output_payload(std::string& payload, std::string_view later) {
  // Both end in `"}`; the later one's text starts after its `,"data":"` (the id holds no quote).
  constexpr std::string_view kData = ",\"data\":\"";
  size_t text = later.find(kData) + kData.size();
  payload.resize(payload.size() - 2);
  payload.append(later.substr(text));
}

}  // namespace skelvane::terminal
