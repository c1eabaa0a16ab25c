// Server commands over the table `servers`, joined with `groups` for the group's name.
#include "catalogue/servers.h"

#include "catalogue/passwords.h"
#include "catalogue/statement.h"
#include "common/error.h"

namespace skelvane::catalogue {
namespace {

// Moves server rows between SQLite and the records, with passwords going through protect_password
// on each write and reveal_password on each listing. The db_ commands lock the state's mutex for
// their whole run, while ServerInserter and delete_server_row take a bare connection and rely on
// the caller's lock. Updating and deleting first look at whether the old row held a clear
// password, then write, and only then call forget_clear_password. A failing statement throws
// Error, which also releases the lock.
constexpr const char* kPasswordsOfServer = "SELECT password,tunnel_password FROM servers WHERE id=?1";
constexpr const char* kPasswordsOfServerUsers = "SELECT password FROM server_users WHERE server_id=?1";

// The integer bind takes a 64-bit optional: port 8022 stays 8022, and an empty optional stays
// empty and is stored as NULL.
std::optional<int64_t> widen(const std::optional<uint16_t>& v) {
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}

// ?1..?15 of the INSERT and the UPDATE, in the same order.
void bind_server_fields(Statement& stmt, const ServerInput& s) {
  // These locals may die before the statement runs, because bind has SQLite copy the text.
  std::optional<std::string> password = protect_password(s.password);
  std::optional<std::string> tunnel_password = protect_password(s.tunnel.password);
  // The UPDATE puts its id in ?16, right after these, so a further field here means renumbering
  // that too.
  stmt.bind(1, s.name)
      .bind(2, s.host)
      .bind(3, static_cast<int64_t>(s.port))
      .bind(4, s.user)
      .bind(5, s.auth_type)
      .bind(6, password)
      .bind(7, s.key_path)
      .bind(8, s.group_id)
      .bind(9, static_cast<int64_t>(s.tunnel.enabled ? 1 : 0))
      .bind(10, s.tunnel.host)
      .bind(11, widen(s.tunnel.port))
      .bind(12, s.tunnel.user)
      .bind(13, s.tunnel.auth_type)
      .bind(14, tunnel_password)
      .bind(15, s.tunnel.key_path);
}

// Columns are read by position, so the indexes must follow the SELECT list in db_get_servers. The
// readers other than flag throw on a wrong type, so one bad row fails the whole listing.
ServerRecord read_server(const Statement& row) {
  ServerRecord r;
  r.tunnel.enabled = row.flag(11);
  r.id = row.i64(0);
  r.name = row.text(1);
  r.host = row.text(2);
  r.port = row.u16(3);
  r.user = row.text(4);
  r.auth_type = row.text(5);
  r.password = reveal_password(row.opt_text(6));
  r.key_path = row.opt_text(7);
  r.group_id = row.opt_i64(8);
  // NULL when the server has no group or its group id matches no row.
  r.group_name = row.opt_text(9);
  r.sort_order = row.i32(10);
  r.tunnel.host = row.opt_text(12);
  r.tunnel.port = row.opt_u16(13);
  r.tunnel.user = row.opt_text(14);
  r.tunnel.auth_type = row.opt_text(15);
  r.tunnel.password = reveal_password(row.opt_text(16));
  r.tunnel.key_path = row.opt_text(17);
  return r;
}

// Failure to read the name gives an empty result instead of an error, since db_add_server calls
// this after the row is already inserted and must still return its id.
std::optional<std::string> group_name(sqlite3* db, int64_t group_id) {
  try {
    Statement select(db, "SELECT name FROM groups WHERE id=?1");
    select.bind(1, group_id);
    if (!select.step()) return std::nullopt;
    return select.text(0);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<ServerRecord> db_get_servers(DbState& state) {
  std::lock_guard lock(state.mutex);
  // The LEFT JOIN keeps servers without a group. Their group columns are NULL, which SQLite sorts
  // first, so they head the list.
  Statement select(state.db.get(),
                   "SELECT s.id,s.name,s.host,s.port,s.user,s.auth_type,s.password,s.key_path,"
                   " s.group_id,g.name,s.sort_order,"
                   " s.tunnel_enabled,s.tunnel_host,s.tunnel_port,s.tunnel_user,"
                   " s.tunnel_auth_type,s.tunnel_password,s.tunnel_key_path"
                   " FROM servers s LEFT JOIN groups g ON s.group_id=g.id"
                   " ORDER BY g.sort_order,g.name,s.sort_order,s.name");
  std::vector<ServerRecord> servers;
  // One allocation for the whole list: growing a vector of large records step by step costs
  // more than the query itself at a few thousand servers.
  Statement count(state.db.get(), "SELECT COUNT(*) FROM servers");
  if (count.step()) servers.reserve(static_cast<size_t>(count.i64(0)));
  while (select.step()) servers.push_back(read_server(select));
  return servers;
}

ServerInserter::ServerInserter(sqlite3* db)
    : db_(db),
      insert_(db,
              "INSERT INTO servers (name,host,port,user,auth_type,password,key_path,group_id,"
              " tunnel_enabled,tunnel_host,tunnel_port,tunnel_user,"
              " tunnel_auth_type,tunnel_password,tunnel_key_path)"
              " VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)") {}

int64_t ServerInserter::insert(const ServerInput& server) {
  // SQLite refuses new bindings on a statement that has been stepped until it is reset. The result
  // is ignored because it only repeats a failure of the previous run, which has already thrown.
  sqlite3_reset(insert_.get());
  bind_server_fields(insert_, server);
  insert_.run();
  // The row id is kept per connection, so the lock must cover both the INSERT and this call.
  return sqlite3_last_insert_rowid(db_);
}

ServerRecord db_add_server(DbState& state, const ServerInput& server) {
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.db.get();

  ServerRecord r;
  r.id = ServerInserter(db).insert(server);
  r.name = server.name;
  r.host = server.host;
  r.port = server.port;
  r.user = server.user;
  r.auth_type = server.auth_type;
  // The record carries the password as the caller gave it, not the protected form that was stored.
  r.password = server.password;
  r.key_path = server.key_path;
  r.group_id = server.group_id;
  if (server.group_id) r.group_name = group_name(db, *server.group_id);
  r.sort_order = 0;
  r.tunnel = server.tunnel;
  return r;
}

void db_update_server(DbState& state, const ServerInput& server) {
  if (!server.id) throw Error(kMissingId);
  std::lock_guard lock(state.mutex);
  // Must come before the UPDATE, which overwrites the old passwords. An id that matches no row
  // changes nothing and raises no error.
  bool was_clear = any_clear_password(state.db.get(), kPasswordsOfServer, *server.id);
  Statement update(state.db.get(),
                   "UPDATE servers SET name=?1,host=?2,port=?3,user=?4,"
                   " auth_type=?5,password=?6,key_path=?7,group_id=?8,"
                   " tunnel_enabled=?9,tunnel_host=?10,tunnel_port=?11,tunnel_user=?12,"
                   " tunnel_auth_type=?13,tunnel_password=?14,tunnel_key_path=?15 WHERE id=?16");
  bind_server_fields(update, server);
  update.bind(16, *server.id);
  update.run();
  // The UPDATE has been stepped to its end by now, so its own implicit transaction is over.
  if (was_clear) forget_clear_password(state.db.get());
}

bool delete_server_row(sqlite3* db, int64_t id) {
  // Its extra logins go with it (ON DELETE CASCADE).
  bool was_clear =
      any_clear_password(db, kPasswordsOfServer, id) || any_clear_password(db, kPasswordsOfServerUsers, id);
  Statement(db, "DELETE FROM servers WHERE id=?1").bind(1, id).run();
  return was_clear;
}

void db_delete_server(DbState& state, int64_t id) {
  std::lock_guard lock(state.mutex);
  if (delete_server_row(state.db.get(), id)) forget_clear_password(state.db.get());
}

}  // namespace skelvane::catalogue
