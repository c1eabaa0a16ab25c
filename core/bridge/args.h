// Reading a command's arguments out of the page's JSON object. Every reader throws ArgError
// with the complete argument error text, so the wrapper stops before its function runs.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace skelvane::bridge {

class ArgError : public Error {
public:
  using Error::Error;
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string arg_error_text(std::string_view key, std::string_view command, std::string_view reason);
// The description of a JSON value used in reader messages ("integer `5`", "string \"a\"", "map").
std::string describe(const nlohmann::json& value);

class Args {
public:
  // Parses the request text; text that is not JSON counts as no arguments object.
  Args(std::string command, std::string_view json_text);
  ~Args();
  Args(Args&&) noexcept;

  const std::string& command() const { return command_; }
  // The value under `key`, or null when absent or when the arguments are not an object.
  const nlohmann::json* find(std::string_view key) const;
  // The value under a required key; throws the missing-key error when absent.
  const nlohmann::json& require(std::string_view key) const;
  // Throws the argument error for `key` with `reason`.
  [[noreturn]] void fail(std::string_view key, std::string_view reason) const;

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  uint16_t u16(std::string_view key) const;
  std::optional<uint16_t> opt_u16(std::string_view key) const;
  int64_t i64(std::string_view key) const;
  std::optional<int64_t> opt_i64(std::string_view key) const;
  uint64_t u64(std::string_view key) const;
  double f64(std::string_view key) const;
  std::vector<int64_t> i64_list(std::string_view key) const;
  std::vector<uint8_t> bytes(std::string_view key) const;

private:
  std::string command_;
  std::unique_ptr<nlohmann::json> value_;
};

// Value readers shared with the record readers: each returns the value or throws Error with the
// reader's message (not yet wrapped in the argument error text).
namespace read {
std::string text(const nlohmann::json& v);
bool boolean(const nlohmann::json& v);
uint16_t u16(const nlohmann::json& v);
int64_t i64(const nlohmann::json& v);
uint64_t u64(const nlohmann::json& v);
uint8_t u8(const nlohmann::json& v);
double f64(const nlohmann::json& v);
}  // namespace read

}  // namespace skelvane::bridge
