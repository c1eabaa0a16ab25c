// The extra-login commands: list all, add one, delete all of one server.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/db_state.h"
#include "catalogue/records.h"

namespace skelvane::catalogue {

std::vector<ServerUserRecord> db_get_all_server_users(DbState& state);
ServerUserRecord db_add_server_user(DbState& state, const ServerUserInput& user);
void db_delete_server_users_by_server(DbState& state, int64_t server_id);

}  // namespace skelvane::catalogue
