// A restore as one transaction on a real catalogue: the deletes and inserts with the file's ids
// mapped to the new ones, and failures part way that leave every table as it was.
#include "catalogue/restore.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "catalogue/groups.h"
#include "catalogue/server_users.h"
#include "catalogue/servers.h"
#include "catalogue/services.h"
#include "catalogue_test_util.h"
#include "platform/data_protection.h"

namespace skelvane::catalogue::test {
namespace {

// Every row of the tables a restore touches, and the id counters, as one text.
std::string dump(Catalogue& c) {
  std::string out;
  for (const char* query :
       {"SELECT group_concat(id||'|'||name||'|'||ifnull(parent_id,'-'), ';') FROM groups",
        "SELECT group_concat(id||'|'||name||'|'||ifnull(group_id,'-')||'|'||ifnull(password,'-'), ';') FROM "
        "servers",
        "SELECT group_concat(id||'|'||server_id, ';') FROM server_users",
        "SELECT group_concat(id||'|'||server_id, ';') FROM services",
        "SELECT group_concat(name||'|'||seq, ';') FROM sqlite_sequence",
        "SELECT group_concat(type||' '||name, ';') FROM sqlite_master ORDER BY name"}) {
    out += c.value(query) + "\n";
  }
  return out;
}

// Two groups, a server in each with an extra login and a service, and one without a group.
void seed(Catalogue& c) {
  int64_t a = db_add_group(c.state, "A", std::nullopt).id;
  int64_t b = db_add_group(c.state, "B", a).id;
  for (auto group : {std::optional<int64_t>(a), std::optional<int64_t>(b), std::optional<int64_t>()}) {
    ServerInput s = server_input("old" + std::to_string(group.value_or(0)), group);
    s.password = "old-pw";
    int64_t id = db_add_server(c.state, s).id;
    db_add_server_user(c.state, {std::nullopt, id, "l", "u", "password", "x", std::nullopt});
    ServiceInput svc;
    svc.server_id = id;
    svc.name = "web";
    svc.service_type = "http";
    db_add_service(c.state, svc);
  }
}

CatalogueRestore replacing_all(Catalogue& c) {
  CatalogueRestore r;
  for (const auto& s : db_get_servers(c.state)) r.delete_server_ids.push_back(s.id);
  for (const auto& g : db_get_groups(c.state)) r.delete_group_ids.push_back(g.id);
  return r;
}

TEST(Restore, ReplacesWithTheFileAndMapsItsIds) {
  Catalogue c;
  seed(c);
  CatalogueRestore r = replacing_all(c);
  r.delete_server_ids.push_back(99999);  // a delete that finds nothing is passed over
  // In insertion order: a top group, its child, one whose parent is inserted only later, one
  // that names itself, and one whose parent is no group of the file.
  r.groups = {{70, "top", std::nullopt},  {71, "child", 70}, {72, "early", 73},
              {73, "late", std::nullopt}, {74, "own", 74},   {75, "orphan", 4242}};
  ServerInput in_child = server_input("in-child", 71);
  in_child.id = 555;  // not used
  in_child.password = "restored-pw";
  in_child.tunnel.password = "restored-jump";
  r.servers = {in_child, server_input("no-such-group", 4242), server_input("none")};
  db_restore_catalogue(c.state, r);

  std::map<std::string, std::optional<std::string>> parent_of;
  std::map<int64_t, std::string> name_of;
  for (const auto& g : db_get_groups(c.state)) name_of[g.id] = g.name;
  for (const auto& g : db_get_groups(c.state)) {
    parent_of[g.name] = g.parent_id ? std::optional(name_of.at(*g.parent_id)) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> expected = {
      {"top", std::nullopt},  {"child", "top"},      {"early", std::nullopt},
      {"late", std::nullopt}, {"own", std::nullopt}, {"orphan", std::nullopt}};
  EXPECT_EQ(parent_of, expected);

  auto servers = db_get_servers(c.state);
  ASSERT_EQ(servers.size(), 3u);
  std::map<std::string, std::optional<std::string>> group_of;
  for (const auto& s : servers) group_of[s.name] = s.group_name;
  EXPECT_EQ(group_of, (std::map<std::string, std::optional<std::string>>{
                          {"in-child", "child"}, {"no-such-group", std::nullopt}, {"none", std::nullopt}}));
  // Extra logins and services went with the old servers; passwords are stored protected.
  EXPECT_EQ(c.count("server_users"), 0);
  EXPECT_EQ(c.count("services"), 0);
  EXPECT_EQ(c.value("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'restore%'"), "0");
  EXPECT_TRUE(platform::has_protected_form(c.value("SELECT password FROM servers WHERE name='in-child'")));
  EXPECT_TRUE(
      platform::has_protected_form(c.value("SELECT tunnel_password FROM servers WHERE name='in-child'")));
  for (const auto& s : servers) {
    if (s.name == "in-child") {
      EXPECT_EQ(s.password, "restored-pw");
      EXPECT_EQ(s.tunnel.password, "restored-jump");
    }
  }
}

TEST(Restore, AMergeKeepsEverythingAndAdds) {
  Catalogue c;
  seed(c);
  int64_t before = c.count("servers");
  CatalogueRestore r;
  r.groups = {{1, "A2", std::nullopt}};
  r.servers = {server_input("new", 1)};
  db_restore_catalogue(c.state, r);
  EXPECT_EQ(c.count("servers"), before + 1);
  EXPECT_EQ(c.count("server_users"), 3);
  EXPECT_EQ(c.value("SELECT g.name FROM servers s JOIN groups g ON g.id=s.group_id WHERE s.name='new'"),
            "A2");
}

TEST(Restore, AFailurePartWayLeavesEveryTableAsItWas) {
  // Each fails at its last row, after the deletes and the other inserts ran.
  struct Case {
    const char* what;
    bool replace;
    std::function<void(CatalogueRestore&)> fill;
    std::string error;
  };
  const Case cases[] = {
      {"a group name twice", true,
       [](CatalogueRestore& r) {
         r.groups = {{1, "X", std::nullopt}, {2, "Y", 1}, {3, "X", std::nullopt}};
       },
       "UNIQUE constraint failed: groups.name"},
      {"a merge with a name in use", false,
       [](CatalogueRestore& r) {
         r.groups = {{1, "new", std::nullopt}, {2, "B", std::nullopt}};
         r.servers = {server_input("s", 1)};
       },
       "UNIQUE constraint failed: groups.name"},
      {"a server the table refuses", true,
       [](CatalogueRestore& r) {
         r.groups = {{1, "X", std::nullopt}};
         r.servers = {server_input("ok", 1), server_input("ok2"), server_input("refused")};
       },
       "refused by a trigger"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Catalogue c;
    seed(c);
    c.sql(
        "CREATE TRIGGER refuse BEFORE INSERT ON servers WHEN NEW.name='refused'"
        " BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END");
    const std::string before = dump(c);
    CatalogueRestore r = k.replace ? replacing_all(c) : CatalogueRestore{};
    k.fill(r);
    EXPECT_EQ(error_of([&] { db_restore_catalogue(c.state, r); }), k.error);
    EXPECT_EQ(dump(c), before);
    EXPECT_TRUE(sqlite3_get_autocommit(c.db()));  // no transaction left open
    // The connection goes on: the next command is stored.
    db_add_group(c.state, "after", std::nullopt);
    EXPECT_EQ(c.value("SELECT COUNT(*) FROM groups WHERE name='after'"), "1");
  }
}

}  // namespace
}  // namespace skelvane::catalogue::test
