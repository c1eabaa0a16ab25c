/*
 * Builds a hidden temporary name, shortening only the base, at a UTF-8 character boundary, when
 * the whole would exceed NAME_MAX bytes.
 */
#include "platform/temp_name.h"

#include <climits>

namespace skelvane::platform {

std::string hidden_temp_name(std::string_view base, std::string_view suffix, std::string_view ending) {
  const size_t around = 2 + suffix.size() + ending.size();  // the two dots
  std::string_view kept = base;
  if (kept.size() + around > NAME_MAX) {
    // With NAME_MAX 255 and four bytes each of suffix and ending, `around` is 10 and 245 bytes
    // remain.
    size_t cut = around < NAME_MAX ? NAME_MAX - around : 0;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept = kept.substr(0, cut);
  }
  std::string name;
  name.reserve(kept.size() + around);
  name.append(".").append(kept).append(".").append(suffix).append(ending);
  return name;
}

}  // namespace skelvane::platform
