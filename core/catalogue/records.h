// The catalogue records as the page sends them (inputs) and as the core returns them (records).
// The bridge reads and writes their JSON; the catalogue stores and fills them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection/jump_host.h"

namespace skelvane::catalogue {

struct ServerInput {
  std::optional<int64_t> id;
  std::string name;
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string auth_type;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
  std::optional<int64_t> group_id;
  connection::JumpHost tunnel;  // "tunnel_enabled" absent or null reads as false
};

struct ServiceInput {
  std::optional<int64_t> id;
  int64_t server_id = 0;  // JSON key "serverId"
  std::string name;
  std::string service_type;  // JSON key "serviceType"
  std::optional<std::string> url;
  std::optional<std::string> host;
  std::optional<int64_t> port;
  std::optional<std::string> username;
  std::optional<std::string> notes;
};

struct ServerUserInput {
  std::optional<int64_t> id;
  int64_t server_id = 0;
  std::string label;
  std::string user;
  std::string auth_type;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
};

// A group of a backup file as a restore sends it: its id in the file, its name, and the file id
// of its parent (none for a top-level group).
struct RestoredGroup {
  int64_t id = 0;
  std::string name;
  std::optional<int64_t> parent_id;
};

struct GroupRecord {
  int64_t id = 0;
  std::string name;
  int32_t sort_order = 0;
  std::optional<int64_t> parent_id;
};

struct ServerRecord {
  int64_t id = 0;
  std::string name;
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string auth_type;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
  std::optional<int64_t> group_id;
  std::optional<std::string> group_name;
  int32_t sort_order = 0;
  connection::JumpHost tunnel;
};

struct ServiceRecord {
  int64_t id = 0;
  int64_t server_id = 0;
  std::string name;
  std::string service_type;
  std::optional<std::string> url;
  std::optional<std::string> host;
  std::optional<int64_t> port;
  std::optional<std::string> username;
  std::optional<std::string> notes;
  int32_t sort_order = 0;
  std::vector<int64_t> related_server_ids;
};

struct ServiceWithNames {
  int64_t id = 0;
  int64_t server_id = 0;
  std::string server_name;
  std::string name;
  std::string service_type;
  std::optional<std::string> url;
  std::optional<std::string> host;
  std::optional<int64_t> port;
  std::optional<std::string> username;
  std::optional<std::string> notes;
  int32_t sort_order = 0;
  std::vector<int64_t> related_server_ids;
  std::vector<std::string> related_server_names;
};

struct ServerUserRecord {
  int64_t id = 0;
  int64_t server_id = 0;
  std::string label;
  std::string user;
  std::string auth_type;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
  int32_t sort_order = 0;
};

}  // namespace skelvane::catalogue
