// Decodes a byte stream read in pieces: a character cut at the end of one read is carried
// into the next (at most 3 bytes), so only really invalid bytes become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace skelvane::terminal {

class Utf8Stream {
public:
  // The text of `bytes` after what was carried, keeping back an incomplete last character.
  std::string decode(std::string_view bytes);
  // What is still carried at the end of the stream (an incomplete character, as U+FFFD).
  std::string finish();

private:
  std::string carry_;
};

}  // namespace skelvane::terminal
