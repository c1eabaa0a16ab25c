// Values written into request texts that JSON's grammar refuses, and values it allows that the
// JSON reader still cannot hold, shared by the reader tests and the console's road.
#pragma once

#include <string>
#include <vector>

namespace skelvane::bridge::test {

struct WrittenValue {
  std::string what;
  std::string json;  // the value as it stands in the request text
};

// Not JSON: a request holding one of these anywhere is not an arguments object at all.
inline std::vector<WrittenValue> not_json_values() {
  using namespace std::string_literals;
  return {
      // raw control characters inside a string
      {"raw NUL", "\"a\0b\""s},
      {"raw U+0001",
       "\"a\x01"
       "b\""},
      {"raw tab", "\"a\tb\""},
      {"raw line feed", "\"a\nb\""},
      {"raw carriage return", "\"a\rb\""},
      {"raw U+001F",
       "\"a\x1f"
       "b\""},
      // escapes JSON does not have
      {"escape \\a", R"("\a")"},
      {"escape \\x41", R"("\x41")"},
      {"escape \\'", R"("\'")"},
      {"escape \\0", R"("\0")"},
      {"escape \\U0041", R"("\U0041")"},
      {"escape \\v", R"("\v")"},
      {"escape \\e", R"("\e")"},
      // \u without its four hex digits
      {"bare \\u", R"("\u")"},
      {"\\u with one digit", R"("\u1")"},
      {"\\u with two digits", R"("\u12x")"},
      {"\\u with three digits", R"("\u123")"},
      {"\\u with a letter that is not hex", R"("\u12G4")"},
      // a Unicode fault beside a grammar fault
      {"lone surrogate and \\a", R"("\ud800\a")"},
      {"lone surrogate and a short \\u", R"("\ud800\u12")"},
      {"bytes that are not UTF-8 and a raw U+0001", "\"caf\xE9\x01\""},
      // numbers too large for any type, written as JSON never writes a number
      {"leading zero", "01e400"},
      {"negative with leading zero", "-01e400"},
      {"point without a digit after it", "1.e400"},
  };
}

// JSON's grammar allows these, but the JSON reader refuses them: the bad value of their own key.
inline std::vector<WrittenValue> unreadable_values() {
  return {
      {"lone high surrogate", R"("\ud800")"},
      {"lone low surrogate", R"("\udc00")"},
      {"high surrogate before a letter", R"("\ud800\u0041")"},
      {"lone surrogate among every escape", R"("\ud800\/\b\f\n\r\t\"\\\u00e9")"},
      {"bytes that are not UTF-8", "\"caf\xE9\""},
      {"encoded surrogate", "\"\xED\xA0\x80\""},
      {"number beyond a double", "1e400"},
      {"negative number beyond a double", "-2.5E+999"},
      {"5,000 digits", std::string(5000, '7')},
  };
}

}  // namespace skelvane::bridge::test
