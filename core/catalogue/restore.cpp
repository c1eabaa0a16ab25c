// The restore's deletes and inserts inside one IMMEDIATE transaction, rolled back on any failure.
#include "catalogue/restore.h"

#include <unordered_map>

#include "catalogue/passwords.h"
#include "catalogue/servers.h"
#include "catalogue/statement.h"
#include "common/error.h"

namespace skelvane::catalogue {
namespace {

// Runs one delete; a failure that leaves the transaction open is passed over, as a restore
// passes over a delete that fails, but one that ended the transaction ends the restore.
template <typename F>
void delete_passing_over(sqlite3* db, F&& remove) {
  try {
    remove();
  } catch (const Error&) {
    if (sqlite3_get_autocommit(db)) throw;
  }
}

void run_restore(sqlite3* db, const CatalogueRestore& restore, bool& was_clear) {
  for (int64_t id : restore.delete_server_ids) {
    delete_passing_over(db, [&] { was_clear = delete_server_row(db, id) || was_clear; });
  }
  {
    Statement remove(db, "DELETE FROM groups WHERE id=?1");
    for (int64_t id : restore.delete_group_ids) {
      delete_passing_over(db, [&] {
        sqlite3_reset(remove.get());
        remove.bind(1, id).run();
      });
    }
  }

  std::unordered_map<int64_t, int64_t> new_id;  // file id -> id of the inserted group
  auto inserted = [&](const std::optional<int64_t>& file_id) -> std::optional<int64_t> {
    if (!file_id) return std::nullopt;
    auto it = new_id.find(*file_id);
    return it == new_id.end() ? std::nullopt : std::optional<int64_t>(it->second);
  };
  Statement add_group(db, "INSERT INTO groups (name, parent_id) VALUES (?1, ?2)");
  for (const RestoredGroup& group : restore.groups) {
    sqlite3_reset(add_group.get());
    add_group.bind(1, group.name).bind(2, inserted(group.parent_id)).run();
    new_id[group.id] = sqlite3_last_insert_rowid(db);
  }
  ServerInserter add_server(db);
  for (const ServerInput& server : restore.servers) {
    ServerInput row = server;
    row.id.reset();
    row.group_id = inserted(server.group_id);
    add_server.insert(row);
  }
}

}  // namespace

void db_restore_catalogue(DbState& state, const CatalogueRestore& restore) {
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.db.get();
  bool was_clear = false;
  exec(db, "BEGIN IMMEDIATE");
  try {
    run_restore(db, restore, was_clear);
    exec(db, "COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (was_clear) forget_clear_password(db);
}

}  // namespace skelvane::catalogue
