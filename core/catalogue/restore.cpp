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

// The columns that name a deleted row's id, which every delete searches for its ON DELETE rule.
// The file keeps no index on them, so the restore makes its own for the time of its deletes:
// without them, replacing 100,000 groups searched all of them once per group (minutes, with the
// window waiting), and replacing 20,000 servers their logins and services once per server.
constexpr const char* kChildKeyIndexes[][2] = {
    {"CREATE INDEX restore_groups_parent ON groups(parent_id)", "DROP INDEX restore_groups_parent"},
    {"CREATE INDEX restore_servers_group ON servers(group_id)", "DROP INDEX restore_servers_group"},
    {"CREATE INDEX restore_logins_server ON server_users(server_id)", "DROP INDEX restore_logins_server"},
    {"CREATE INDEX restore_services_server ON services(server_id)", "DROP INDEX restore_services_server"},
    {"CREATE INDEX restore_services_related ON services(related_server_id)",
     "DROP INDEX restore_services_related"},
    {"CREATE INDEX restore_links_server ON service_related_servers(server_id)",
     "DROP INDEX restore_links_server"},
};

void run_deletes(sqlite3* db, const CatalogueRestore& restore, bool& was_clear) {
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
}

void run_restore(sqlite3* db, const CatalogueRestore& restore, bool& was_clear) {
  if (!restore.delete_server_ids.empty() || !restore.delete_group_ids.empty()) {
    // Inside the transaction: a rollback or a crash takes them away with everything else.
    for (const auto& index : kChildKeyIndexes) exec(db, index[0]);
    run_deletes(db, restore, was_clear);
    for (const auto& index : kChildKeyIndexes) exec(db, index[1]);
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
