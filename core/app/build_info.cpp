// Build version and build date. The package version and the build time are compile definitions
// set by core/app/app_core.cmake (the build time honours SOURCE_DATE_EPOCH).
#include "app/build_info.h"

#include <charconv>
#include <cstdio>
#include <vector>

#if !defined(SKELVANE_VERSION) || !defined(SKELVANE_BUILD_TIME)
#error "SKELVANE_VERSION and SKELVANE_BUILD_TIME must be defined by the build"
#endif

namespace skelvane::app {
namespace {

struct DateTime {
  long long year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// 2024 and 2000 are leap years, 1900 is not: a century counts only when 400 divides it.
bool is_leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; parse_date_time checks that first.
int days_in_month(long long year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Reads an unsigned number of `min_digits` to `max_digits` digits at `pos`.
bool read_number(std::string_view s, size_t& pos, size_t min_digits, size_t max_digits, long long& value) {
  size_t start = pos;
  while (pos < s.size() && pos - start < max_digits && s[pos] >= '0' && s[pos] <= '9') ++pos;
  // On failure `pos` may already have moved and `value` is not set, so the caller has to give up
  // at the first false.
  if (pos - start < min_digits) return false;
  // The result needs no check: the range holds only digits, and the callers allow four at most.
  std::from_chars(s.data() + start, s.data() + pos, value);
  return true;
}

bool read_literal(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool parse_date_time(std::string_view s, DateTime& out) {
  size_t pos = 0;
  long long year, month, day, hour, minute, second;
  // The chain stops at the first mismatch, and the last test refuses trailing text. One-digit
  // fields pass, so "2024-1-5 3:4:5" is later written as "2024-01-05 03:04:05".
  bool ok = read_number(s, pos, 4, 4, year) && read_literal(s, pos, '-') &&
            read_number(s, pos, 1, 2, month) && read_literal(s, pos, '-') && read_number(s, pos, 1, 2, day) &&
            read_literal(s, pos, ' ') && read_number(s, pos, 1, 2, hour) && read_literal(s, pos, ':') &&
            read_number(s, pos, 1, 2, minute) && read_literal(s, pos, ':') &&
            read_number(s, pos, 1, 2, second) && pos == s.size();
  // `ok` comes first because the numbers are unset when reading failed. No test for negatives is
  // needed, as a sign is never read.
  if (!ok || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  // Only after the month is known to be valid. `out` is written once everything has passed, so a
  // refused text leaves it untouched.
  if (day < 1 || day > days_in_month(year, static_cast<int>(month))) return false;
  out = {year,
         static_cast<int>(month),
         static_cast<int>(day),
         static_cast<int>(hour),
         static_cast<int>(minute),
         static_cast<int>(second)};
  return true;
}

}  // namespace

std::string build_version_of(std::string_view package_version) {
  // Without a "-" find gives npos and substr keeps the whole text.
  std::string_view core = package_version.substr(0, package_version.find('-'));
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Adds at least one part, even for a text without dots.
  while (true) {
    size_t dot = core.find('.', start);
    parts.push_back(core.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  while (parts.size() < 3) parts.push_back("0");
  std::string out;
  for (size_t i = 0; i < 3; ++i) {
    out.append(parts[i]);
    out.push_back('.');
  }
  out.push_back('1');
  return out;
}

std::string build_date_of(std::string_view build_time) {
  DateTime t;
  if (!parse_date_time(build_time, t)) return std::string(build_time);
  // The parser's limits keep the result at 19 characters, well within the buffer.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

std::string app_build_version() { return build_version_of(SKELVANE_VERSION); }

std::string app_build_date() { return build_date_of(SKELVANE_BUILD_TIME); }

}  // namespace skelvane::app
