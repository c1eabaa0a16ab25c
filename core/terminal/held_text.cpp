#include "terminal/held_text.h"

namespace skelvane::terminal {

void HeldText::append(std::string_view text, uint64_t units) {
  text_.append(text);
  units_ += units;
  if (units_ > limit_ + limit_ / 2) cut_to_limit();
}

void HeldText::cut_to_limit() {
  // Drops whole characters from the front while more than the limit is held; a 4-byte one
  // counts two units, a continuation byte none.
  size_t at = 0;
  while (units_ > limit_ && at < text_.size()) {
    unsigned char c = static_cast<unsigned char>(text_[at]);
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    units_ -= c >= 0xF0 ? 2 : 1;
    at += length;
  }
  text_.erase(0, at);
}

std::string HeldText::take(uint64_t& units) {
  cut_to_limit();
  units = units_;
  std::string out = std::move(text_);
  clear();
  return out;
}

void HeldText::clear() {
  std::string().swap(text_);
  units_ = 0;
}

}  // namespace skelvane::terminal
