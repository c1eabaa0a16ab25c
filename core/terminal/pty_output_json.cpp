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

std::string pty_output_payload(int64_t id, std::vector<std::string>& texts) {
  size_t size = 0;
  for (const std::string& text : texts) size += text.size();
  std::string out;
  out.reserve(size + size / 8 + 32);
  out.append("{\"id\":").append(std::to_string(id)).append(",\"data\":\"");
  for (std::string& text : texts) {
    // Each text is written as the inside of one JSON string: the quotes of its own go.
    size_t at = out.size();
    json::append_string(out, text);
    out.erase(at, 1);
    out.pop_back();
    std::string().swap(text);
  }
  out.append("\"}");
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
