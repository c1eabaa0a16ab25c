// The server commands: list (with group names, passwords opened), add, replace and delete.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/db_state.h"
#include "catalogue/records.h"

namespace skelvane::catalogue {

inline constexpr const char* kMissingId = "missing id";

std::vector<ServerRecord> db_get_servers(DbState& state);
ServerRecord db_add_server(DbState& state, const ServerInput& server);
void db_update_server(DbState& state, const ServerInput& server);
void db_delete_server(DbState& state, int64_t id);

}  // namespace skelvane::catalogue
