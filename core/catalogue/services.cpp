// Service commands over `services` and the link table `service_related_servers`.
#include "catalogue/services.h"

#include <charconv>
#include <string_view>

#include "catalogue/statement.h"
#include "common/error.h"

namespace skelvane::catalogue {
namespace {

// GROUP_CONCAT of ids: "3,5,7"; a piece that is not a decimal 64-bit integer is skipped.
std::vector<int64_t> split_ids(const std::optional<std::string>& text) {
  std::vector<int64_t> ids;
  // GROUP_CONCAT yields NULL for a service without links, which becomes an empty list.
  if (!text) return ids;
  std::string_view rest(*text);
  while (true) {
    size_t comma = rest.find(',');
    // Without a comma the count is npos, so substr takes all that is left and the last piece needs
    // no separate case.
    std::string_view piece = rest.substr(0, comma);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars stops at the first character that is no digit, so "5x" parses as 5 but leaves end
    // short of the piece and is dropped. A value beyond 64 bits sets ec and is dropped too:
    // "3,5x,7" gives 3 and 7.
    if (ec == std::errc() && end == piece.data() + piece.size() && !piece.empty()) {
      ids.push_back(value);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ids;
}

// GROUP_CONCAT of names with "||": every piece, an empty one included, is one name.
std::vector<std::string> split_names(const std::optional<std::string>& text) {
  std::vector<std::string> names;
  if (!text) return names;
  std::string_view rest(*text);
  while (true) {
    size_t sep = rest.find("||");
    // "a||||b" gives "a", "" and "b", and "a||" gives "a" and "".
    names.emplace_back(rest.substr(0, sep));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 2);
  }
  return names;
}

// The INSERT starts at 2 because ?1 is the server id, filling ?2 to ?8. The UPDATE starts at 1,
// filling ?1 to ?7, and leaves ?8 for the id.
void bind_service_fields(Statement& stmt, int first, const ServiceInput& s) {
  stmt.bind(first, s.name)
      .bind(first + 1, s.service_type)
      .bind(first + 2, s.url)
      .bind(first + 3, s.host)
      .bind(first + 4, s.port)
      .bind(first + 5, s.username)
      .bind(first + 6, s.notes);
}

// The id and server id (columns 0 and 1), then name, type, url, host, port, username, notes,
// sort order and the related ids from column `first` on: what both service listings read.
template <typename Record>
void read_service_columns(const Statement& row, int first, Record& r) {
  // With first = 2 the sort order is column 9 and the related ids column 10. With first = 3, where
  // column 2 holds the server's name, they are columns 10 and 11, and the related names follow in
  // 12.
  r.id = row.i64(0);
  r.server_id = row.i64(1);
  r.name = row.text(first);
  r.service_type = row.text(first + 1);
  r.url = row.opt_text(first + 2);
  r.host = row.opt_text(first + 3);
  r.port = row.opt_i64(first + 4);
  r.username = row.opt_text(first + 5);
  r.notes = row.opt_text(first + 6);
  r.sort_order = row.i32(first + 7);
  r.related_server_ids = split_ids(row.opt_text(first + 8));
}

}  // namespace

std::vector<ServiceRecord> db_get_services(DbState& state, int64_t server_id) {
  std::lock_guard lock(state.mutex);
  // The join gives one row per link and GROUP BY folds them back into one per service. LEFT JOIN
  // keeps services that have no link.
  Statement select(state.db.get(),
                   "SELECT sv.id, sv.server_id, sv.name, sv.service_type, sv.url, sv.host,"
                   " sv.port, sv.username, sv.notes, sv.sort_order,"
                   " GROUP_CONCAT(srs.server_id) as related_ids"
                   " FROM services sv"
                   " LEFT JOIN service_related_servers srs ON srs.service_id = sv.id"
                   " WHERE sv.server_id=?1 GROUP BY sv.id ORDER BY sv.sort_order, sv.name");
  select.bind(1, server_id);
  std::vector<ServiceRecord> services;
  while (select.step()) {
    ServiceRecord r;
    read_service_columns(select, 2, r);
    services.push_back(std::move(r));
  }
  return services;
}

std::vector<ServiceWithNames> db_get_all_services(DbState& state) {
  std::lock_guard lock(state.mutex);
  // The inner JOIN on the owning server drops a service whose server row does not exist, while the
  // LEFT JOINs keep one without related servers.
  Statement select(state.db.get(),
                   "SELECT sv.id, sv.server_id, s.name, sv.name, sv.service_type, sv.url,"
                   " sv.host, sv.port, sv.username, sv.notes, sv.sort_order,"
                   " GROUP_CONCAT(srs.server_id) as related_ids,"
                   " GROUP_CONCAT(rs.name, '||') as related_names"
                   " FROM services sv JOIN servers s ON sv.server_id = s.id"
                   " LEFT JOIN service_related_servers srs ON srs.service_id = sv.id"
                   " LEFT JOIN servers rs ON srs.server_id = rs.id"
                   " GROUP BY sv.id ORDER BY s.name, sv.sort_order, sv.name");
  std::vector<ServiceWithNames> services;
  while (select.step()) {
    ServiceWithNames r;
    r.server_name = select.text(2);
    read_service_columns(select, 3, r);
    r.related_server_names = split_names(select.opt_text(12));
    services.push_back(std::move(r));
  }
  return services;
}

// Writes only the services row. The returned record has an empty related_server_ids, and links are
// added by db_set_service_related_servers.
ServiceRecord db_add_service(DbState& state, const ServiceInput& service) {
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.db.get();
  Statement insert(db,
                   "INSERT INTO services (server_id,name,service_type,url,host,port,username,notes)"
                   " VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
  insert.bind(1, service.server_id);
  bind_service_fields(insert, 2, service);
  insert.run();
  ServiceRecord r;
  r.id = sqlite3_last_insert_rowid(db);
  r.server_id = service.server_id;
  r.name = service.name;
  r.service_type = service.service_type;
  r.url = service.url;
  r.host = service.host;
  r.port = service.port;
  r.username = service.username;
  r.notes = service.notes;
  r.sort_order = 0;
  return r;
}

// Neither the owning server, the sort order nor the links are touched here. An id that matches no
// row is no error.
void db_update_service(DbState& state, const ServiceInput& service) {
  if (!service.id) throw Error("missing id");
  std::lock_guard lock(state.mutex);
  Statement update(state.db.get(),
                   "UPDATE services SET name=?1,service_type=?2,url=?3,host=?4,port=?5,"
                   " username=?6,notes=?7 WHERE id=?8");
  bind_service_fields(update, 1, service);
  update.bind(8, *service.id);
  update.run();
}

void db_delete_service(DbState& state, int64_t id) {
  std::lock_guard lock(state.mutex);
  Statement(state.db.get(), "DELETE FROM services WHERE id=?1").bind(1, id).run();
}

void db_set_service_related_servers(DbState& state, int64_t service_id,
                                    const std::vector<int64_t>& server_ids) {
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.db.get();
  // DEFERRED takes no lock on the database until the first statement that needs one. BEGIN stands
  // outside the try because there is nothing to roll back if it fails.
  Statement(db, "BEGIN DEFERRED").run();
  try {
    // The given list replaces the old links entirely, so an empty list just removes them all.
    Statement(db, "DELETE FROM service_related_servers WHERE service_id=?1").bind(1, service_id).run();
    // OR IGNORE skips a pair that breaks a uniqueness constraint instead of throwing. It does not
    // cover foreign key failures, which still throw where SQLite enforces them and so undo the
    // whole change.
    Statement insert(db,
                     "INSERT OR IGNORE INTO service_related_servers (service_id, server_id)"
                     " VALUES (?1,?2)");
    for (int64_t server_id : server_ids) {
      insert.bind(1, service_id).bind(2, server_id);
      insert.run();
      // Needed before the next round, since SQLite rejects bindings on a statement that has been
      // stepped and not reset.
      sqlite3_reset(insert.get());
    }
    // The legacy single related server is copied into the links at start-up; clearing it here
    // keeps a pair the user just removed from coming back at the next start.
    Statement(db,
              "UPDATE services SET related_server_id=NULL WHERE id=?1 AND related_server_id"
              " IS NOT NULL")
        .bind(1, service_id)
        .run();
    Statement(db, "COMMIT").run();
  } catch (const Error&) {
    // Some failures, such as a full disk, can make SQLite roll back by itself, and a second
    // ROLLBACK would then be an error. Autocommit is off only while the transaction is still open.
    // Plain sqlite3_exec is used so that a failing ROLLBACK cannot throw and hide the original
    // Error.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace skelvane::catalogue
