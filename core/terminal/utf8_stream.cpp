#include "terminal/utf8_stream.h"

#include <cstring>

#include "common/json_text.h"

namespace skelvane::terminal {
namespace {

// True when `s` is well-formed UTF-8. The reader runs this on every read, so whole words of
// ASCII are skipped at once and only damaged text pays for the repair.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end - p < len || p[1] < lo || p[1] > hi) return false;
    for (int k = 2; k < len; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += len;
  }
  return true;
}

std::string decode_whole(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  return json::sanitize_utf8(bytes);
}

}  // namespace

std::string Utf8Stream::decode(std::string_view bytes) {
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    joined.append(bytes);
    bytes = joined;
  }
  size_t complete = json::complete_utf8_prefix(bytes);
  std::string text = decode_whole(bytes.substr(0, complete));
  carry_.assign(bytes.substr(complete));
  return text;
}

std::string Utf8Stream::finish() {
  std::string text = json::sanitize_utf8(carry_);
  carry_.clear();
  return text;
}

}  // namespace skelvane::terminal
