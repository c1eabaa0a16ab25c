// The one catalogue connection behind its mutex, and the calls the start-up makes on it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace skelvane::catalogue {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, SqliteCloser>;

struct DbState {
  std::mutex mutex;
  DbHandle db;
};

// Opens (creating when missing) the catalogue file read-write with URI names allowed, SQLite's own
// mutex off, extended result codes, a 5000 ms busy time-out and foreign keys on.
// Throws Error with SQLite's text.
DbHandle open_database(const std::filesystem::path& file);

// Prepares the schema, migrations and first-run contents. Throws Error with SQLite's text.
void init_database(sqlite3* db);

// The core's key/value settings (table app_settings). read: nullopt when absent or unreadable.
std::optional<std::string> read_app_setting(sqlite3* db, const std::string& key);
// INSERT OR REPLACE; throws Error with SQLite's text.
void write_app_setting(sqlite3* db, const std::string& key, const std::string& value);

}  // namespace skelvane::catalogue
