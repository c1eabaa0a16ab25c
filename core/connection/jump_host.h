// The jump host of a connection: the same seven fields in a server record, in what the page
// sends to save one, and in the connect commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace skelvane::connection {

struct JumpHost {
  bool enabled = false;  // the other fields count only when set
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // 22 when absent
  std::optional<std::string> user;
  std::optional<std::string> auth_type;  // exactly "key" selects the key file
  std::optional<std::string> password;
  std::optional<std::string> key_path;
};

}  // namespace skelvane::connection
