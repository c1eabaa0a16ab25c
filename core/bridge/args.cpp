// Argument readers: kinds, ranges, value descriptions and the error texts built from them.
#include "bridge/args.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "bridge/unreadable_values.h"
#include "common/json_text.h"

namespace skelvane::bridge {

using Json = nlohmann::json;

// Key, command and reason go in exactly as given, so a reason that already went through here would
// come out wrapped twice; wrap() below guards against that.
std::string arg_error_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

// Both marker checks come before the type switch. A marker can itself be a JSON object, as find()
// shows, and the switch would then describe it as "map" instead of the number or text it stands
// for.
std::string describe(const Json& v) {
  // The cut starts above 40 characters: a 40-character number is shown whole, a 41-character one
  // as its first 32 characters and "...".
  if (const std::string* number = large_number(v)) {
    // As written: no integer or double holds it. Thousands of digits are cut short.
    std::string shown = number->size() > 40 ? number->substr(0, 32) + "..." : *number;
    return (written_as_float(*number) ? "floating point `" : "integer `") + shown + "`";
  }
  if (const std::string* text = unreadable_text(v)) return "string \"" + *text + "\"";
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // The parser stores a negative integer as signed and any other as unsigned, so -5 is described
    // here and 5 in the next case.
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      // dump() keeps the short JSON form, so 1.5 reads "1.5"; std::to_string would give
      // "1.500000".
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + skelvane::json::quote(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

namespace read {
namespace {

// Used when the kind of value is wrong, while invalid_value is for the right kind with unusable
// content. Both must stay noreturn: integer() ends in this call and has no return after it.
[[noreturn]] void invalid_type(const Json& v, std::string_view expected) {
  throw Error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}
[[noreturn]] void invalid_value(const Json& v, std::string_view expected) {
  throw Error("invalid value: " + describe(v) + ", expected " + std::string(expected));
}

// Any JSON integer as a signed/unsigned pair; throws invalid-type for everything else.
template <typename T>
T integer(const Json& v, std::string_view word) {
  if (const std::string* number = large_number(v)) {
    if (written_as_float(*number)) invalid_type(v, word);
    invalid_value(v, word);
  }
  // This test must come first, because is_number_integer() is also true for unsigned values. Read
  // as int64, 18446744073709551615 would turn into -1.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // The maximum is widened to uint64 before comparing, so i64 takes 9223372036854775807 and
    // refuses 9223372036854775808.
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) invalid_value(v, word);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is checked before the cast below. As uint64, -1 becomes 18446744073709551615,
      // which would pass the range check for u64.
      if (i < 0) invalid_value(v, word);
      if (static_cast<uint64_t>(i) > std::numeric_limits<T>::max()) invalid_value(v, word);
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) invalid_value(v, word);
    }
    return static_cast<T>(i);
  }
  invalid_type(v, word);
}

}  // namespace

std::string text(const Json& v) {
  // Checked before is_string() so that text which could not be decoded is reported as a bad value
  // and not as a wrong type.
  if (unreadable_text(v)) invalid_value(v, "a string of Unicode text");
  if (!v.is_string()) invalid_type(v, "a string");
  return v.get<std::string>();
}
// Nothing is converted: 0, 1 and "true" are all refused as invalid types.
bool boolean(const Json& v) {
  if (!v.is_boolean()) invalid_type(v, "a boolean");
  return v.get<bool>();
}
uint16_t u16(const Json& v) { return integer<uint16_t>(v, "u16"); }
int64_t i64(const Json& v) { return integer<int64_t>(v, "i64"); }
uint64_t u64(const Json& v) { return integer<uint64_t>(v, "u64"); }
uint8_t u8(const Json& v) { return integer<uint8_t>(v, "u8"); }
// Integers are accepted too, so 1 reads as 1.0, and those beyond 2^53 may be rounded. A number
// kept as text is refused even when written as a float, because no double holds it.
double f64(const Json& v) {
  if (large_number(v)) invalid_value(v, "f64");
  if (!v.is_number()) invalid_type(v, "f64");
  return v.get<double>();
}

}  // namespace read

// Never throws for malformed text: a failed parse yields a discarded value, which ends up as null.
// find() then sees no object, so the error appears later as a missing required key.
Args::Args(std::string command, std::string_view json_text) : command_(std::move(command)) {
  value_ = std::make_unique<Json>(Json::parse(json_text, nullptr, /*allow_exceptions=*/false));
  if (value_->is_discarded()) {
    // The marking pass runs only after the plain parse has failed, so ordinary requests are parsed
    // once.
    if (auto marked = mark_unreadable_values(json_text)) {
      *value_ = Json::parse(*marked, nullptr, /*allow_exceptions=*/false);
    }
    if (value_->is_discarded()) *value_ = nullptr;
  }
}

// Destructor and move are defaulted here because the header only forward-declares the JSON type,
// and unique_ptr needs the full type to delete it. After a move value_ is null, so the source must
// not be read again.
Args::~Args() = default;
Args::Args(Args&&) noexcept = default;

const Json* Args::find(std::string_view key) const {
  // A marker standing for the whole request is an object as well, but its keys are not arguments.
  // The returned pointer refers into value_ and is valid only as long as this object keeps it.
  if (!value_->is_object() || is_marker(*value_)) return nullptr;
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

void Args::fail(std::string_view key, std::string_view reason) const {
  throw ArgError(arg_error_text(key, command_, reason));
}

// A key that is present with null passes here; the reader then refuses it with "invalid type:
// null, expected ...".
const Json& Args::require(std::string_view key) const {
  const Json* v = find(key);
  if (!v) fail(key, "command " + command_ + " missing required key " + std::string(key));
  return *v;
}

namespace {

// Runs a value reader and wraps its message in the argument error text.
template <typename F>
auto wrap(const Args& args, std::string_view key, const Json& v, F&& reader) {
  // ArgError derives from Error, so its handler must stay first. In the other order, a text that
  // is already complete would get the "invalid args" prefix a second time.
  try {
    return reader(v);
  } catch (const ArgError&) {
    throw;
  } catch (const Error& e) {
    args.fail(key, e.what());
  }
}

// An absent key and an explicit null both give nullopt, but a present value of the wrong kind
// still throws.
template <typename F>
auto optional_of(const Args& args, std::string_view key, F&& reader)
    -> std::optional<decltype(reader(std::declval<const Json&>()))> {
  const Json* v = args.find(key);
  if (!v || v->is_null()) return std::nullopt;
  return wrap(args, key, *v, reader);
}

// The first bad element ends the read and no partial list is returned. The error names the list's
// key without an index: [1, "a"] read as i64 gives "invalid type: string "a", expected i64".
template <typename T, typename F>
std::vector<T> sequence(const Args& args, std::string_view key, F&& element) {
  const Json& v = args.require(key);
  return wrap(args, key, v, [&](const Json& arr) {
    if (!arr.is_array()) throw Error("invalid type: " + describe(arr) + ", expected a sequence");
    std::vector<T> out;
    out.reserve(arr.size());
    for (const Json& e : arr) out.push_back(element(e));
    return out;
  });
}

}  // namespace

// require() runs while wrap's arguments are evaluated, outside its try block, so the missing-key
// error leaves directly.
std::string Args::text(std::string_view key) const { return wrap(*this, key, require(key), read::text); }
std::optional<std::string> Args::opt_text(std::string_view key) const {
  return optional_of(*this, key, read::text);
}
bool Args::boolean(std::string_view key) const { return wrap(*this, key, require(key), read::boolean); }
uint16_t Args::u16(std::string_view key) const { return wrap(*this, key, require(key), read::u16); }
std::optional<uint16_t> Args::opt_u16(std::string_view key) const {
  return optional_of(*this, key, read::u16);
}
int64_t Args::i64(std::string_view key) const { return wrap(*this, key, require(key), read::i64); }
std::optional<int64_t> Args::opt_i64(std::string_view key) const {
  return optional_of(*this, key, read::i64);
}
uint64_t Args::u64(std::string_view key) const { return wrap(*this, key, require(key), read::u64); }
double Args::f64(std::string_view key) const { return wrap(*this, key, require(key), read::f64); }
std::vector<int64_t> Args::i64_list(std::string_view key) const {
  return sequence<int64_t>(*this, key, read::i64);
}
// The page sends bytes as a JSON array of numbers, each from 0 to 255; one 256 refuses the whole
// list.
std::vector<uint8_t> Args::bytes(std::string_view key) const {
  return sequence<uint8_t>(*this, key, read::u8);
}

}  // namespace skelvane::bridge
