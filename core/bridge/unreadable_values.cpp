#include "bridge/unreadable_values.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

#include "common/json_text.h"

namespace skelvane::bridge {
namespace {

// Keys no page sends: a NUL, the kind and a number drawn at start.
std::string drawn_key(std::string_view kind) {
  std::random_device random;
  return std::string(1, '\0') + "skelvane-" + std::string(kind) + "-" + std::to_string(random()) +
         std::to_string(random());
}
const std::string& marker_key() {
  static const std::string key = drawn_key("number");
  return key;
}
const std::string& text_marker_key() {
  static const std::string key = drawn_key("text");
  return key;
}
const std::string& unreadable_key_prefix() {
  static const std::string key = drawn_key("key");
  return key;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as JSON writes one: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool number_grammar_holds(std::string_view number) {
  size_t i = number.starts_with('-') ? 1 : 0;
  auto digits = [&] {
    size_t from = i;
    while (i < number.size() && is_digit(number[i])) ++i;
    return i > from;
  };
  size_t first = i;
  if (!digits() || (number[first] == '0' && i - first > 1)) return false;
  if (i < number.size() && number[i] == '.' && (++i, !digits())) return false;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == number.size();
}

// The power of ten of the number's first significant digit (1e400: 400, 0.05: -2); only its
// sign matters here, so a huge exponent saturates.
int64_t leading_power(std::string_view number) {
  size_t i = number.starts_with('-') ? 1 : 0;
  int64_t power = 0;
  bool seen = false;  // a significant digit
  bool fraction = false;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      fraction = true;
    } else if (!seen && number[i] == '0') {
      if (fraction) --power;
    } else if (!seen) {
      seen = true;
      if (fraction) --power;
    } else if (!fraction) {
      ++power;
    }
  }
  if (!seen) return INT64_MIN;  // zero: never too large
  int64_t exponent = 0;
  bool negative = false;
  if (i < number.size()) ++i;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
  for (; i < number.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), INT32_MAX);
  return power + (negative ? -exponent : exponent);
}

// Too large for a double, which is where the reader puts every number beyond 64-bit integers.
bool too_large(std::string_view number) {
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // out of range also means too small, which the reader takes as 0
  return ec == std::errc::result_out_of_range && end == number.data() + number.size() &&
         number_grammar_holds(number) && leading_power(number) >= 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A string token, quotes included, written as JSON's grammar allows: no raw control character,
// only its eight escapes and \u with four hex digits. Whether the escapes and bytes make Unicode
// text is not asked: that is the one fault a marker stands for.
bool string_grammar_holds(std::string_view token) {
  for (size_t i = 1; i + 1 < token.size(); ++i) {
    auto c = static_cast<unsigned char>(token[i]);
    if (c < 0x20) return false;
    if (c != '\\') continue;
    if (++i + 1 >= token.size()) return false;  // it escaped the closing quote: no end
    char escape = token[i];
    if (escape == 'u') {
      if (i + 4 >= token.size()) return false;
      for (size_t k = 1; k <= 4; ++k) {
        if (!is_hex(token[i + k])) return false;
      }
      i += 4;
    } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The string as shown in messages: as written, thousands of characters cut short, bytes that
// are not UTF-8 shown as U+FFFD.
std::string shown_text(std::string_view written) {
  std::string_view cut = written.size() > 40 ? written.substr(0, 32) : written;
  return json::sanitize_utf8(cut) + (cut.size() < written.size() ? "..." : "");
}

}  // namespace

std::optional<std::string> mark_unreadable_values(std::string_view text) {
  std::string out;
  bool marked = false;
  size_t unreadable_keys = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    size_t end = i + 1;
    if (c == '"') {  // a string, escapes included
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      std::string_view token = text.substr(i, end - i);
      if (token.size() >= 2 && token.back() == '"' && string_grammar_holds(token) &&
          !nlohmann::json::accept(token)) {
        size_t next = end;
        while (next < text.size() && is_space(text[next])) ++next;
        if (next < text.size() && text[next] == ':') {
          out += json::quote(unreadable_key_prefix() + std::to_string(unreadable_keys++));
        } else {
          out += "{" + json::quote(text_marker_key()) + ":" +
                 json::quote(shown_text(token.substr(1, token.size() - 2))) + "}";
        }
        marked = true;
        i = end;
        continue;
      }
    } else if (c == '-' || is_digit(c)) {
      while (end < text.size() &&
             (is_digit(text[end]) || std::string_view(".eE+-").find(text[end]) != std::string_view::npos)) {
        ++end;
      }
      std::string_view number = text.substr(i, end - i);
      if (too_large(number)) {
        out += "{" + json::quote(marker_key()) + ":" + json::quote(number) + "}";
        marked = true;
        i = end;
        continue;
      }
    }
    out.append(text.substr(i, end - i));
    i = end;
  }
  if (!marked) return std::nullopt;
  return out;
}

namespace {

const std::string* marked(const nlohmann::json& value, const std::string& key) {
  if (!value.is_object() || value.size() != 1) return nullptr;
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

const std::string* large_number(const nlohmann::json& value) { return marked(value, marker_key()); }
const std::string* unreadable_text(const nlohmann::json& value) { return marked(value, text_marker_key()); }
bool is_marker(const nlohmann::json& value) { return large_number(value) || unreadable_text(value); }

bool written_as_float(std::string_view number) {
  return number.find_first_of(".eE") != std::string_view::npos;
}

}  // namespace skelvane::bridge
