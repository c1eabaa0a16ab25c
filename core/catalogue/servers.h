// The server commands: list (with group names, passwords opened), add, replace and delete.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/db_state.h"
#include "catalogue/records.h"
#include "catalogue/statement.h"

namespace skelvane::catalogue {

inline constexpr const char* kMissingId = "missing id";

// The row-level steps of the commands below, for a caller that holds the lock and runs its own
// transaction (the restore). The INSERT of db_add_server, prepared once, passwords protected:
class ServerInserter {
public:
  explicit ServerInserter(sqlite3* db);
  int64_t insert(const ServerInput& server);  // the new row's id

private:
  sqlite3* db_;
  Statement insert_;
};
// The DELETE of db_delete_server; true when the row or its extra logins held a password stored
// in the clear, which forget_clear_password then wipes (outside any transaction).
bool delete_server_row(sqlite3* db, int64_t id);

std::vector<ServerRecord> db_get_servers(DbState& state);
ServerRecord db_add_server(DbState& state, const ServerInput& server);
void db_update_server(DbState& state, const ServerInput& server);
void db_delete_server(DbState& state, int64_t id);

}  // namespace skelvane::catalogue
