// Schema set-up on real files: a new catalogue, later starts, the local entry coming back,
// migrations of an older file, the legacy related-server back-fill, and files that cannot start.
#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/groups.h"
#include "catalogue/servers.h"
#include "catalogue/services.h"
#include "catalogue_test_util.h"
#include "common/error.h"

namespace skelvane::catalogue::test {
namespace {

// A catalogue as an earlier version left it: no parent_id, no tunnel columns, no legacy
// related-server column yet, no link table, no extra logins, no settings.
constexpr const char* kOlderSchema =
    "CREATE TABLE groups (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
    " sort_order INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " host TEXT NOT NULL, port INTEGER NOT NULL DEFAULT 22, user TEXT NOT NULL,"
    " auth_type TEXT NOT NULL DEFAULT 'password', password TEXT, key_path TEXT,"
    " group_id INTEGER REFERENCES groups(id) ON DELETE SET NULL,"
    " sort_order INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE services (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " server_id INTEGER NOT NULL REFERENCES servers(id) ON DELETE CASCADE, name TEXT NOT NULL,"
    " service_type TEXT NOT NULL DEFAULT 'custom', url TEXT, host TEXT, port INTEGER,"
    " username TEXT, notes TEXT, sort_order INTEGER NOT NULL DEFAULT 0);"
    "INSERT INTO groups (name) VALUES ('Prod'),('Dev');"
    "INSERT INTO servers (name,host,port,user,password,group_id) VALUES"
    " ('web','10.0.0.5',2222,'root','old-plain',1),('db','10.0.0.6',22,'pg',NULL,NULL);"
    "INSERT INTO services (server_id,name) VALUES (1,'nginx');";

void write_older_file(const TempHome& home, const std::string& extra_sql = "") {
  std::filesystem::create_directories(home.app_data_dir());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(home.catalogue_file().c_str(), &raw), SQLITE_OK);
  std::string sql = std::string(kOlderSchema) + extra_sql;
  char* msg = nullptr;
  int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &msg);
  std::string error = msg ? msg : "";
  sqlite3_free(msg);
  sqlite3_close(raw);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

DbHandle open_and_init(const std::filesystem::path& file) {
  DbHandle db = open_database(file);
  init_database(db.get());
  return db;
}

TEST(Schema, NewCatalogueHasEveryTableAndTheLocalEntry) {
  Catalogue c;
  EXPECT_EQ(c.value("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(c.value("PRAGMA foreign_keys"), "1");
  for (const char* table :
       {"groups", "servers", "services", "server_users", "app_settings", "service_related_servers"}) {
    EXPECT_EQ(c.value(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='") +
                      table + "'"),
              "1")
        << table;
  }
  for (const char* column : {"tunnel_enabled", "tunnel_host", "tunnel_port", "tunnel_user",
                             "tunnel_auth_type", "tunnel_password", "tunnel_key_path"}) {
    EXPECT_EQ(
        c.value(std::string("SELECT COUNT(*) FROM pragma_table_info('servers') WHERE name='") + column + "'"),
        "1")
        << column;
  }
  EXPECT_EQ(c.value("SELECT COUNT(*) FROM pragma_table_info('groups') WHERE name='parent_id'"), "1");

  auto groups = db_get_groups(c.state);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id, 1);
  EXPECT_EQ(groups[0].name, "Local");
  EXPECT_FALSE(groups[0].parent_id);
  auto servers = db_get_servers(c.state);
  ASSERT_EQ(servers.size(), 1u);
  const ServerRecord& s = servers[0];
  EXPECT_EQ(s.id, 1);
  EXPECT_EQ(s.name, "localhost");
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.port, 22);
  EXPECT_EQ(s.user, "local");
  EXPECT_EQ(s.auth_type, "password");
  EXPECT_FALSE(s.password);
  EXPECT_FALSE(s.key_path);
  EXPECT_EQ(s.group_id, 1);
  EXPECT_EQ(s.group_name, "Local");
  EXPECT_FALSE(s.tunnel.enabled);
  EXPECT_FALSE(s.tunnel.host || s.tunnel.port || s.tunnel.user || s.tunnel.password);
}

TEST(Schema, LaterStartsChangeNothing) {
  Catalogue c;
  db_add_group(c.state, "Prod", std::nullopt);
  c.reopen();
  c.reopen();
  EXPECT_EQ(c.count("servers"), 1);
  EXPECT_EQ(c.count("groups"), 2);
}

TEST(Schema, LocalEntryComesBackAfterEveryServerWasDeleted) {
  Catalogue c;
  // The old "Local" group survives, nested under another group: it is reused.
  int64_t top = db_add_group(c.state, "Top", std::nullopt).id;
  db_move_group(c.state, 1, top);
  db_delete_server(c.state, 1);
  c.reopen();
  auto servers = db_get_servers(c.state);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].name, "localhost");
  EXPECT_EQ(servers[0].id, 2);  // ids are never handed out again
  EXPECT_EQ(servers[0].group_id, 1);

  // No group of that name any more: a new top-level one is made.
  db_update_group(c.state, 1, "Renamed");
  db_delete_server(c.state, 2);
  c.reopen();
  servers = db_get_servers(c.state);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].group_name, "Local");
  EXPECT_EQ(c.value("SELECT parent_id FROM groups WHERE name='Local'"), "");

  // A catalogue that holds any server is never seeded.
  db_update_server(c.state, [&] {
    ServerInput s = server_input("other");
    s.id = servers[0].id;
    return s;
  }());
  c.reopen();
  EXPECT_EQ(c.count("servers"), 1);
}

TEST(Schema, OlderFileGetsTheNewColumnsAndKeepsItsRows) {
  TempHome home;
  write_older_file(home);
  DbState state;
  state.db = open_and_init(home.catalogue_file());

  auto groups = db_get_groups(state);
  ASSERT_EQ(groups.size(), 2u);  // not seeded: the file holds servers
  for (const auto& g : groups) EXPECT_FALSE(g.parent_id) << g.name;
  auto servers = db_get_servers(state);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].name, "db");  // no group comes first
  EXPECT_EQ(servers[1].name, "web");
  EXPECT_EQ(servers[1].port, 2222);
  EXPECT_EQ(servers[1].password, "old-plain");  // a plain value of an earlier version
  EXPECT_FALSE(servers[1].tunnel.enabled);
  EXPECT_FALSE(servers[1].tunnel.host);
  EXPECT_EQ(db_get_services(state, 1).size(), 1u);
}

TEST(Schema, LegacyRelatedServerIsCopiedOnceAndARemovedPairStaysRemoved) {
  TempHome home;
  // Services 2 and 3 name servers 2 and 1; service 4 names server 99, which no longer exists
  // (written with foreign keys off, as an outside tool may): it must not block the others.
  write_older_file(home,
                   "ALTER TABLE services ADD COLUMN related_server_id INTEGER REFERENCES "
                   "servers(id) ON DELETE SET NULL;"
                   "INSERT INTO services (server_id,name,related_server_id) VALUES"
                   " (1,'a',2),(2,'b',1),(2,'c',99);");
  DbState state;
  state.db = open_and_init(home.catalogue_file());
  auto by_name = [&](const std::string& name) {
    for (const auto& s : db_get_all_services(state)) {
      if (s.name == name) return s.related_server_ids;
    }
    return std::vector<int64_t>{-1};
  };
  EXPECT_EQ(by_name("a"), std::vector<int64_t>{2});
  EXPECT_EQ(by_name("b"), std::vector<int64_t>{1});
  EXPECT_TRUE(by_name("c").empty());

  db_set_service_related_servers(state, 2, {});
  state.db.reset();
  state.db = open_and_init(home.catalogue_file());
  EXPECT_TRUE(by_name("a").empty());  // the pair the user removed is not brought back
  EXPECT_EQ(by_name("b"), std::vector<int64_t>{1});

  db_set_service_related_servers(state, 3, {});
  state.db.reset();
  state.db = open_and_init(home.catalogue_file());
  EXPECT_TRUE(by_name("b").empty());
}

TEST(Schema, MigrationErrorOtherThanAnExistingColumnFailsTheStart) {
  TempHome home;
  std::filesystem::create_directories(home.app_data_dir());
  {
    // "servers" is a view here: its columns cannot be added, and the start must not go on as if
    // they had been.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(home.catalogue_file().c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE VIEW servers AS SELECT 1 AS id", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  try {
    open_and_init(home.catalogue_file());
    FAIL() << "start-up went on without its columns";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Cannot add a column to a view");
  }
}

TEST(Schema, FileThatIsNotADatabaseFailsTheStart) {
  TempHome home;
  std::filesystem::create_directories(home.app_data_dir());
  std::string junk(8192, 'x');
  std::ofstream(home.catalogue_file(), std::ios::binary) << junk;
  try {
    open_and_init(home.catalogue_file());
    FAIL() << "a text file was taken for a catalogue";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  EXPECT_EQ(file_bytes(home.catalogue_file()), junk);
}

TEST(Schema, AppSettingsReadAndWrite) {
  Catalogue c;
  EXPECT_FALSE(read_app_setting(c.db(), "blur_enabled"));
  write_app_setting(c.db(), "blur_enabled", "0");
  write_app_setting(c.db(), "blur_enabled", "1");
  EXPECT_EQ(read_app_setting(c.db(), "blur_enabled"), "1");
  EXPECT_EQ(c.count("app_settings"), 1);
}

}  // namespace
}  // namespace skelvane::catalogue::test
