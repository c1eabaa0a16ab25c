// Opening the catalogue, its schema, the column migrations of older files, the legacy
// related-server back-fill and the first-run local entry; the core's key/value settings.
#include <string_view>

#include "catalogue/db_state.h"
#include "catalogue/statement.h"
#include "common/error.h"
#include "platform/private_files.h"

namespace skelvane::catalogue {
namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS groups ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE,"
    " sort_order INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS servers ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " port INTEGER NOT NULL DEFAULT 22,"
    " user TEXT NOT NULL,"
    " auth_type TEXT NOT NULL DEFAULT 'password',"
    " password TEXT DEFAULT NULL,"
    " key_path TEXT DEFAULT NULL,"
    " group_id INTEGER DEFAULT NULL REFERENCES groups(id) ON DELETE SET NULL,"
    " sort_order INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS services ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " server_id INTEGER NOT NULL REFERENCES servers(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " service_type TEXT NOT NULL DEFAULT 'custom',"
    " url TEXT DEFAULT NULL,"
    " host TEXT DEFAULT NULL,"
    " port INTEGER DEFAULT NULL,"
    " username TEXT DEFAULT NULL,"
    " notes TEXT DEFAULT NULL,"
    " sort_order INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS server_users ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " server_id INTEGER NOT NULL REFERENCES servers(id) ON DELETE CASCADE,"
    " label TEXT NOT NULL,"
    " user TEXT NOT NULL,"
    " auth_type TEXT NOT NULL DEFAULT 'password',"
    " password TEXT DEFAULT NULL,"
    " key_path TEXT DEFAULT NULL,"
    " sort_order INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS app_settings ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL DEFAULT '');";

constexpr const char* kMigrations[] = {
    "ALTER TABLE groups ADD COLUMN parent_id INTEGER REFERENCES groups(id) ON DELETE SET NULL",
    "ALTER TABLE services ADD COLUMN related_server_id INTEGER REFERENCES servers(id) ON DELETE SET NULL",
    "ALTER TABLE servers ADD COLUMN tunnel_enabled INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE servers ADD COLUMN tunnel_host TEXT",
    "ALTER TABLE servers ADD COLUMN tunnel_port INTEGER",
    "ALTER TABLE servers ADD COLUMN tunnel_user TEXT",
    "ALTER TABLE servers ADD COLUMN tunnel_auth_type TEXT",
    "ALTER TABLE servers ADD COLUMN tunnel_password TEXT",
    "ALTER TABLE servers ADD COLUMN tunnel_key_path TEXT",
};

constexpr const char* kLinkTable =
    "CREATE TABLE IF NOT EXISTS service_related_servers ("
    " service_id INTEGER NOT NULL REFERENCES services(id) ON DELETE CASCADE,"
    " server_id INTEGER NOT NULL REFERENCES servers(id) ON DELETE CASCADE,"
    " PRIMARY KEY (service_id, server_id))";

// The legacy single related server is copied once and then cleared, so a pair the user removes
// later stays removed; a link naming a server that no longer exists is skipped (and kept), so it
// cannot make the foreign key refuse the whole copy.
constexpr const char* kBackfillCopy =
    "INSERT OR IGNORE INTO service_related_servers (service_id, server_id)"
    " SELECT sv.id, sv.related_server_id FROM services sv"
    " WHERE sv.related_server_id IS NOT NULL"
    " AND EXISTS (SELECT 1 FROM servers s WHERE s.id = sv.related_server_id)";
constexpr const char* kBackfillClear =
    "UPDATE services SET related_server_id = NULL"
    " WHERE related_server_id IS NOT NULL"
    " AND EXISTS (SELECT 1 FROM service_related_servers srs"
    " WHERE srs.service_id = services.id AND srs.server_id = services.related_server_id)";

void run_migration(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  std::string text = message ? message : (rc == SQLITE_OK ? "" : sqlite3_errmsg(db));
  sqlite3_free(message);
  // Every start after the first finds the column there already; that alone is expected.
  if (rc == SQLITE_OK || text.rfind("duplicate column name", 0) == 0) return;
  throw Error(text);
}

void backfill_related_servers(sqlite3* db) {
  try {
    exec(db, kLinkTable);
    exec(db, "BEGIN IMMEDIATE");
    try {
      exec(db, kBackfillCopy);
      exec(db, kBackfillClear);
      exec(db, "COMMIT");
    } catch (const Error&) {
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const Error&) {
    // Start-up goes on without the back-fill; the services keep their legacy column for the
    // next start.
  }
}

void seed_local_entry(sqlite3* db) {
  Statement count(db, "SELECT COUNT(*) FROM servers");
  if (!count.step()) throw_sqlite(db);
  if (count.i64(0) != 0) return;

  Statement(db, "INSERT OR IGNORE INTO groups (name) VALUES ('Local')").run();
  Statement select(db, "SELECT id FROM groups WHERE name='Local'");
  if (!select.step()) throw Error("Query returned no rows");
  int64_t group_id = select.i64(0);
  Statement(db,
            "INSERT INTO servers (name,host,port,user,auth_type,group_id) VALUES "
            "('localhost','127.0.0.1',22,'local','password',?1)")
      .bind(1, group_id)
      .run();
}

}  // namespace

DbHandle open_database(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  DbHandle db(raw);
  if (rc != SQLITE_OK) {
    throw Error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  // Owner only, also for files an earlier version left open to all; the -wal and -shm files that
  // SQLite creates later take the database file's mode.
  if (const char* name = sqlite3_db_filename(raw, "main"); name && *name) {
    for (const char* suffix : {"", "-wal", "-shm"}) platform::keep_private(std::string(name) + suffix);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // Debian's library opens connections with foreign keys off, and every cascade relies on them.
  exec(raw, "PRAGMA foreign_keys=ON");
  // Deleted and rewritten content is zeroed, so a password of an earlier version kept in the
  // clear leaves no copy behind in free space once it is stored protected.
  exec(raw, "PRAGMA secure_delete=ON");
  Statement check(raw, "PRAGMA foreign_keys");
  if (!check.step() || check.i64(0) != 1) {
    throw Error("foreign key enforcement is not available in this SQLite library");
  }
  return db;
}

void init_database(sqlite3* db) {
  exec(db, kSchema);
  for (const char* sql : kMigrations) run_migration(db, sql);
  backfill_related_servers(db);
  seed_local_entry(db);
}

std::optional<std::string> read_app_setting(sqlite3* db, const std::string& key) {
  try {
    Statement select(db, "SELECT value FROM app_settings WHERE key = ?1");
    select.bind(1, std::string_view(key));
    if (!select.step()) return std::nullopt;
    return select.text(0);
  } catch (const Error&) {
    return std::nullopt;
  }
}

void write_app_setting(sqlite3* db, const std::string& key, const std::string& value) {
  Statement(db, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)")
      .bind(1, std::string_view(key))
      .bind(2, std::string_view(value))
      .run();
}

}  // namespace skelvane::catalogue
