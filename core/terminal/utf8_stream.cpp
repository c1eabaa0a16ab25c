/*
 * Returns the complete characters of a read as sanitized text and keeps a cut tail in carry_ for
 * the next decode or for finish.
 */
#include "terminal/utf8_stream.h"

#include "common/json_text.h"

namespace skelvane::terminal {

std::string Utf8Stream::decode(std::string_view bytes) {
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    joined.append(bytes);
    // From here bytes points into joined, which is why joined is declared outside the if.
    bytes = joined;
  }
  size_t complete = json::complete_utf8_prefix(bytes);
  std::string text = json::sanitize_utf8(bytes.substr(0, complete));
  carry_.assign(bytes.substr(complete));
  return text;
}

std::string Utf8Stream::finish() {
  std::string text = json::sanitize_utf8(carry_);
  carry_.clear();
  return text;
}

}  // namespace skelvane::terminal
