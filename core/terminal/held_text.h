// The newest part of a session's output, kept while its tab is hidden: at most `limit` UTF-16
// code units (the page's measure), never half a character. Appending is cheap whatever the flood:
// the text is cut at its front only once it has grown half a limit past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skelvane::terminal {

// What a hidden tab keeps of its session's output.
inline constexpr uint64_t kHeldLimit = 262144;

class HeldText {
public:
  explicit HeldText(uint64_t limit = kHeldLimit) : limit_(limit) {}

  // Appends valid UTF-8 text of `units` UTF-16 code units.
  void append(std::string_view text, uint64_t units);
  // The newest at most `limit` code units, in order; the held text is empty afterwards.
  std::string take(uint64_t& units);
  bool empty() const { return text_.empty(); }
  // Lets the memory go as well.
  void clear();

private:
  void cut_to_limit();

  uint64_t limit_;
  std::string text_;
  uint64_t units_ = 0;
};

}  // namespace skelvane::terminal
