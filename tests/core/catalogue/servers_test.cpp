// Server and extra-login commands on a real catalogue: round trips, order, the update that
// replaces every column, the delete cascade, stored values that do not convert, and bad input.
#include "catalogue/servers.h"

#include <gtest/gtest.h>

#include "catalogue/groups.h"
#include "catalogue/server_users.h"
#include "catalogue/services.h"
#include "catalogue_test_util.h"
#include "common/error.h"

namespace skelvane::catalogue::test {
namespace {

// Fills the login, key and tunnel fields with values that differ from one another, so two columns
// swapped on the way in or out show up as a wrong value. Port 65535 is the top of the range that
// the port column accepts.
ServerInput full_input(int64_t group) {
  ServerInput s = server_input("full", group);
  s.id = 4242;  // ignored by the add
  s.port = 65535;
  s.password = "pw";
  s.key_path = "/home/u/.ssh/id";
  s.tunnel.enabled = true;
  s.tunnel.host = "jump";
  s.tunnel.port = 2022;
  s.tunnel.user = "ju";
  s.tunnel.auth_type = "key";
  s.tunnel.password = "tpw";
  s.tunnel.key_path = "/k";
  return s;
}

// Returns a copy, so a caller may pass the temporary list straight from db_get_servers. An absent
// id throws, which ends the test as a failure instead of letting later checks read a record that
// is not there.
ServerRecord find(const std::vector<ServerRecord>& list, int64_t id) {
  for (const auto& s : list) {
    if (s.id == id) return s;
  }
  throw std::runtime_error("no server " + std::to_string(id));
}

TEST(Servers, AddReturnsTheInputAndListsTheSame) {
  Catalogue c;
  int64_t prod = db_add_group(c.state, "Prod", std::nullopt).id;
  ServerRecord added = db_add_server(c.state, full_input(prod));
  // A new catalogue already holds one server, localhost with id 1, so the first one added gets 2
  // and not the 4242 of the input.
  EXPECT_EQ(added.id, 2);
  EXPECT_EQ(added.group_name, "Prod");
  EXPECT_EQ(added.password, "pw");
  EXPECT_EQ(added.sort_order, 0);

  // The returned record could have been built from the input alone; reading the list shows that
  // the values reached the table.
  const ServerRecord listed = find(db_get_servers(c.state), added.id);
  EXPECT_EQ(listed.name, "full");
  EXPECT_EQ(listed.port, 65535);
  EXPECT_EQ(listed.password, "pw");
  EXPECT_EQ(listed.key_path, "/home/u/.ssh/id");
  EXPECT_EQ(listed.group_name, "Prod");
  EXPECT_TRUE(listed.tunnel.enabled);
  EXPECT_EQ(listed.tunnel.host, "jump");
  EXPECT_EQ(listed.tunnel.port, 2022);
  EXPECT_EQ(listed.tunnel.user, "ju");
  EXPECT_EQ(listed.tunnel.auth_type, "key");
  EXPECT_EQ(listed.tunnel.password, "tpw");
  EXPECT_EQ(listed.tunnel.key_path, "/k");

  ServerRecord bare = db_add_server(c.state, server_input("bare"));
  EXPECT_FALSE(bare.group_name);
  EXPECT_FALSE(bare.tunnel.enabled);
  // The record reads false for some other stored values too, such as the text 'yes' in a later
  // test, so the column itself is checked to hold 0.
  EXPECT_EQ(c.value("SELECT tunnel_enabled FROM servers WHERE id=" + std::to_string(bare.id)), "0");
}

TEST(Servers, OrderPutsServersWithoutGroupFirstAndComparesBytes) {
  Catalogue c;
  int64_t g = db_add_group(c.state, "B-group", std::nullopt).id;
  db_add_server(c.state, server_input("db", g));
  db_add_server(c.state, server_input("DB", g));
  // Added last, so its first place in the list cannot come from the order of insertion.
  db_add_server(c.state, server_input("zz-nogroup"));
  std::vector<std::string> order;
  for (const auto& s : db_get_servers(c.state)) order.push_back(s.name);
  // "DB" comes before "db" because the byte 0x44 is lower than 0x64, although "db" was added
  // first. localhost was there before the test and sorts after the servers of the new group.
  EXPECT_EQ(order, (std::vector<std::string>{"zz-nogroup", "DB", "db", "localhost"}));
}

TEST(Servers, UpdateReplacesEveryColumnAndNeedsAnId) {
  Catalogue c;
  int64_t id = db_add_server(c.state, full_input(1)).id;
  ServerInput change = server_input("renamed");
  // The input has no id yet, and without one the update is refused rather than applied to some
  // row.
  EXPECT_EQ(error_of([&] { db_update_server(c.state, change); }), kMissingId);
  change.id = 999;
  // An id that matches no row is not an error, just as for a plain SQL UPDATE. The joined names of
  // all servers are compared before and after, so a rename that hit another row would show.
  std::string before = c.value("SELECT group_concat(name) FROM servers");
  EXPECT_EQ(error_of([&] { db_update_server(c.state, change); }), "");
  EXPECT_EQ(c.value("SELECT group_concat(name) FROM servers"), before);

  change.id = id;
  db_update_server(c.state, change);
  // The row was created with a password, a key path, a group and a tunnel. The new input gives
  // none of them, so they must be gone: an update is not a merge, and a caller has to send the
  // fields it wants to keep.
  const ServerRecord s = find(db_get_servers(c.state), id);
  EXPECT_EQ(s.name, "renamed");
  EXPECT_FALSE(s.password);  // left out: cleared
  EXPECT_FALSE(s.group_id);
  EXPECT_FALSE(s.tunnel.enabled);
  EXPECT_FALSE(s.tunnel.password || s.tunnel.host || s.key_path);

  // Group 999 does not exist, so SQLite refuses the statement and its own message reaches the
  // caller unchanged.
  change.group_id = 999;
  EXPECT_EQ(error_of([&] { db_update_server(c.state, change); }), "FOREIGN KEY constraint failed");
  EXPECT_EQ(find(db_get_servers(c.state), id).name, "renamed");
}

TEST(Servers, AddToAMissingGroupStoresNothing) {
  Catalogue c;
  EXPECT_EQ(error_of([&] { db_add_server(c.state, server_input("x", 999)); }),
            "FOREIGN KEY constraint failed");
  // The one row counted is the server that a new catalogue starts with.
  EXPECT_EQ(c.count("servers"), 1);
}

TEST(Servers, DeleteTakesServicesLoginsAndLinksWithIt) {
  Catalogue c;
  int64_t gone = db_add_server(c.state, server_input("gone")).id;
  int64_t other = db_add_server(c.state, server_input("other")).id;
  ServiceInput svc;
  svc.server_id = gone;
  svc.name = "web";
  svc.service_type = "http";
  int64_t own = db_add_service(c.state, svc).id;
  // The same input is used again for a service on the server that stays. It points at the deleted
  // server from outside, while the first service belongs to it.
  svc.server_id = other;
  int64_t linked = db_add_service(c.state, svc).id;
  db_set_service_related_servers(c.state, linked, {gone, 1});
  // A second kind of reference to the same server: a column in the service row, next to the rows
  // of the link table set above.
  c.sql("UPDATE services SET related_server_id=" + std::to_string(gone) +
        " WHERE id=" + std::to_string(linked));
  db_add_server_user(c.state, {std::nullopt, gone, "ops", "ops", "password", "p", std::nullopt});
  db_add_server_user(c.state, {std::nullopt, other, "ops", "ops", "key", std::nullopt, "/k"});

  db_delete_server(c.state, gone);
  EXPECT_TRUE(db_get_services(c.state, gone).empty());
  // Looked up by its own id, because a list by server would also be empty if the row had merely
  // been given another server_id.
  EXPECT_EQ(c.value("SELECT COUNT(*) FROM services WHERE id=" + std::to_string(own)), "0");
  // Only the link to the deleted server goes; the link to server 1 in the same set stays.
  EXPECT_EQ(db_get_services(c.state, other)[0].related_server_ids, std::vector<int64_t>{1});
  // The referring service outlives the server: its column is emptied, and neither is the row
  // deleted nor the server's deletion refused.
  EXPECT_EQ(c.value("SELECT related_server_id FROM services WHERE id=" + std::to_string(linked)), "");
  auto users = db_get_all_server_users(c.state);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].server_id, other);
  EXPECT_EQ(error_of([&] { db_delete_server(c.state, 99999); }), "");
}

// SQLite does not hold an ordinary column to its declared type, so plain SQL can plant values here
// that the typed inputs cannot express.
TEST(Servers, StoredValuesThatDoNotConvert) {
  Catalogue c;
  int64_t id = db_add_server(c.state, server_input("odd")).id;
  std::string where = " WHERE id=" + std::to_string(id);
  c.sql("UPDATE servers SET tunnel_enabled=5" + where);
  EXPECT_TRUE(find(db_get_servers(c.state), id).tunnel.enabled);
  // Text in this column reads as false without an error, whereas text in port is reported.
  c.sql("UPDATE servers SET tunnel_enabled='yes'" + where);
  EXPECT_FALSE(find(db_get_servers(c.state), id).tunnel.enabled);

  struct Case {
    std::string set;
    std::string error;
  };
  // In the UTF-8 case, 0xC3 opens a two-byte character but 0x28 cannot continue one. The CAST
  // matters: without it the value would be a blob and fail with the message of the case before.
  const Case cases[] = {
      {"port=70000",
       "stored value of column port (index 3) is 70000, out of range for an "
       "integer from 0 to 65535"},
      {"port='abc'",
       "stored value of column port (index 3) is text, expected an integer from 0 "
       "to 65535"},
      {"name=x'ff00'", "stored value of column name (index 1) is a blob, expected text"},
      {"name=CAST(x'c328' AS TEXT)", "stored value of column name (index 1) is not valid UTF-8 text"},
      {"tunnel_port=-1",
       "stored value of column tunnel_port (index 13) is -1, out of range for "
       "an integer from 0 to 65535"},
  };
  for (const Case& k : cases) {
    c.sql("UPDATE servers SET " + k.set + where);
    EXPECT_EQ(error_of([&] { db_get_servers(c.state); }), k.error) << k.set;
    // One bad value makes the whole list fail, so the row is repaired after each case; otherwise
    // the next case could report the column of this one.
    c.sql("UPDATE servers SET port=22, name='odd', tunnel_port=NULL" + where);
  }
  EXPECT_EQ(error_of([&] { db_get_servers(c.state); }), "");
}

TEST(ServerUsers, AddListAndDeleteByServer) {
  Catalogue c;
  int64_t s2 = db_add_server(c.state, server_input("s2")).id;
  ServerUserRecord added =
      db_add_server_user(c.state, {int64_t{77}, s2, "b-label", "bob", "password", "pw", std::nullopt});
  // The id given in the input is ignored, as it is for servers.
  EXPECT_NE(added.id, 77);
  EXPECT_EQ(added.password, "pw");
  EXPECT_EQ(added.sort_order, 0);
  db_add_server_user(c.state, {std::nullopt, s2, "A-label", "al", "key", std::nullopt, "/k"});
  db_add_server_user(c.state, {std::nullopt, 1, "z", "z", "password", "", std::nullopt});

  // Server 1 comes first although its login was added last. Within s2, "A-label" precedes
  // "b-label", again against the order of insertion.
  auto users = db_get_all_server_users(c.state);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].server_id, 1);
  EXPECT_EQ(users[0].password, "");  // an empty password is kept as one
  EXPECT_EQ(users[1].label, "A-label");
  // A login without a password stays without one, distinct from the empty password above.
  EXPECT_FALSE(users[1].password);
  EXPECT_EQ(users[1].key_path, "/k");
  EXPECT_EQ(users[2].password, "pw");

  EXPECT_EQ(error_of([&] {
              db_add_server_user(c.state, {std::nullopt, 999, "x", "x", "password", "p", {}});
            }),
            "FOREIGN KEY constraint failed");
  // A server without logins, even one that does not exist, is no error. The next call removes both
  // logins of s2 and must leave the one of server 1.
  db_delete_server_users_by_server(c.state, 999);
  db_delete_server_users_by_server(c.state, s2);
  users = db_get_all_server_users(c.state);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].server_id, 1);
}

TEST(Servers, ReadOnlyCatalogueFailsAndKeepsEverything) {
  Catalogue c;
  db_add_server(c.state, full_input(1));
  // Only the connection is closed. The home folder in c stays alive, so the file is still there to
  // be opened again with mode=ro, under which SQLite refuses writes.
  c.state.db.reset();
  std::string uri = "file:" + c.home.catalogue_file().string() + "?mode=ro";
  DbState ro;
  ro.db = open_database(uri);
  const std::string expected = "attempt to write a readonly database";
  EXPECT_EQ(error_of([&] { db_add_server(ro, server_input("x")); }), expected);
  EXPECT_EQ(error_of([&] { db_delete_server(ro, 1); }), expected);
  EXPECT_EQ(error_of([&] { db_add_group(ro, "g", std::nullopt); }), expected);
  // This catalogue has no service 1, yet the read-only error is the one reported, not a foreign
  // key failure.
  EXPECT_EQ(error_of([&] { db_set_service_related_servers(ro, 1, {1}); }), expected);
  auto servers = db_get_servers(ro);
  // Both servers are still there: localhost, whose deletion was refused, and the full one with id
  // 2. Reading works as before.
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(find(servers, 2).password, "pw");
}

}  // namespace
}  // namespace skelvane::catalogue::test
