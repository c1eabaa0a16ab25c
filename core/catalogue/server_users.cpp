// Extra-login commands over the table `server_users`.
#include "catalogue/server_users.h"

#include "catalogue/passwords.h"
#include "catalogue/statement.h"

namespace skelvane::catalogue {

std::vector<ServerUserRecord> db_get_all_server_users(DbState& state) {
  std::lock_guard lock(state.mutex);
  // Logins added here all keep sort_order 0, so within one server the label decides their order.
  Statement select(state.db.get(),
                   "SELECT id,server_id,label,user,auth_type,password,key_path,sort_order"
                   " FROM server_users ORDER BY server_id,sort_order,label");
  std::vector<ServerUserRecord> users;
  while (select.step()) {
    ServerUserRecord r;
    r.id = select.i64(0);
    r.server_id = select.i64(1);
    r.label = select.text(2);
    r.user = select.text(3);
    r.auth_type = select.text(4);
    // A password that cannot be opened comes back as none, and its login still appears in the
    // list.
    r.password = reveal_password(select.opt_text(5));
    r.key_path = select.opt_text(6);
    r.sort_order = select.i32(7);
    users.push_back(std::move(r));
  }
  return users;
}

ServerUserRecord db_add_server_user(DbState& state, const ServerUserInput& user) {
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.db.get();
  // Protecting comes before the INSERT, so a failure here throws with no row written.
  std::optional<std::string> password = protect_password(user.password);
  Statement(db,
            "INSERT INTO server_users (server_id,label,user,auth_type,password,key_path)"
            " VALUES (?1,?2,?3,?4,?5,?6)")
      .bind(1, user.server_id)
      .bind(2, user.label)
      .bind(3, user.user)
      .bind(4, user.auth_type)
      .bind(5, password)
      .bind(6, user.key_path)
      .run();
  // The new id must be read under the same lock, because another insert on this connection would
  // replace it. The record carries the password as the caller gave it, not the protected form just
  // stored, and its final 0 matches the column default the INSERT leaves in place.
  return {sqlite3_last_insert_rowid(db),
          user.server_id,
          user.label,
          user.user,
          user.auth_type,
          user.password,
          user.key_path,
          0};
}

void db_delete_server_users_by_server(DbState& state, int64_t server_id) {
  std::lock_guard lock(state.mutex);
  // The page saves a server's extra logins by deleting them all and adding them again.
  bool was_clear =
      any_clear_password(state.db.get(), "SELECT password FROM server_users WHERE server_id=?1", server_id);
  // The check above has to come first, as the old values can no longer be read once the rows are
  // gone.
  Statement(state.db.get(), "DELETE FROM server_users WHERE server_id=?1").bind(1, server_id).run();
  if (was_clear) forget_clear_password(state.db.get());
}

}  // namespace skelvane::catalogue
