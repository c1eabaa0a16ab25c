/*
 * Trims, lower-cases, sorts, groups digits and joins paths for the SFTP side. Trimming and
 * lower-casing walk the text one code point at a time through a shared strict UTF-8 decoder, which
 * leaves the index alone on a bad sequence, so each caller steps over one byte itself and the loop
 * still ends. Sorting builds its keys with the lower-casing, so a change to that mapping also
 * changes the listing order.
 */
#include "sftp/text_rules.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cwctype>

namespace skelvane::sftp {
namespace {

// Decodes one code point of valid UTF-8 at `i`, advancing `i`; -1 for an invalid sequence.
long decode(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return -1;
  // Keeps the payload bits of the lead byte: for a three-byte sequence 0x7F >> 3 is 0x0F, the low
  // four bits.
  long cp = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0, below the
  // two-byte minimum 0x80.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += len;
  return cp;
}

void encode(std::string& out, long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_unicode_space(long cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

locale_t utf8_locale() {
  // Created once on first use and kept for the life of the process; without C.UTF-8 it falls back
  // to the "C" locale.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

}  // namespace

std::string trim_unicode(std::string_view text) {
  size_t start = 0, end = text.size(), i = 0;
  bool seen = false;
  while (i < text.size()) {
    size_t at = i;
    long cp = decode(text, i);
    if (cp < 0) {
      ++i;
      // An invalid byte counts as text, not space, so trimming never removes it.
      cp = 0;
    }
    if (!is_unicode_space(cp)) {
      if (!seen) start = at;
      seen = true;
      end = i;
    }
  }
  return seen ? std::string(text.substr(start, end - start)) : std::string();
}

std::string lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    long cp = decode(text, i);
    if (cp < 0) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (cp == 0x130) {  // the one full mapping that differs from the simple one: "i" + dot above
      encode(out, 'i');
      encode(out, 0x307);
      continue;
    }
    encode(out, static_cast<long>(towlower_l(static_cast<wint_t>(cp), utf8_locale())));
  }
  return out;
}

void sort_listing(std::vector<FileEntry>& entries) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  // Each name is lower-cased once here, not in every comparison; the index leads back to its
  // entry.
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(lower_unicode(entries[i].name), i);
  // The comparison reads `entries`, so nothing may be moved out of it until the sort is done. "A"
  // and "a" have equal keys and keep their incoming order.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    bool da = entries[a.second].is_dir, db = entries[b.second].is_dir;
    if (da != db) return da;
    return a.first < b.first;
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries = std::move(sorted);
}

std::string grouped_digits(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1
    // (six left) and i = 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string join_path(const std::string& folder, const std::string& name) {
  // An empty folder falls through to the line below and gives "/name".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace skelvane::sftp
