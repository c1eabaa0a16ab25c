// Service commands on a real catalogue: lists and their order, related servers replaced all or
// nothing, cascades, and the "||" split of related names.
#include "catalogue/services.h"

#include <gtest/gtest.h>

#include "catalogue/servers.h"
#include "catalogue_test_util.h"
#include "common/error.h"

namespace skelvane::catalogue::test {
namespace {

// Leaves the id and the optional fields unset. The update test relies on this when it expects
// "missing id".
ServiceInput service(int64_t server, const std::string& name) {
  ServiceInput s;
  s.server_id = server;
  s.name = name;
  s.service_type = "http";
  return s;
}

TEST(Services, AddListAndOrder) {
  Catalogue c;
  int64_t b = db_add_server(c.state, server_input("b-server")).id;
  EXPECT_TRUE(db_get_services(c.state, b).empty());
  EXPECT_TRUE(db_get_all_services(c.state).empty());

  ServiceInput full = service(b, "web");
  full.id = 999;
  full.url = "https://x";
  full.host = "10.1.1.1";
  full.port = 8443;
  full.username = "admin";
  // Quotes, a percent sign and the double bar that separates related names elsewhere: in a plain
  // text column they must come back unchanged.
  full.notes = "100% 'quoted' || \"notes\"";
  ServiceRecord added = db_add_service(c.state, full);
  EXPECT_NE(added.id, 999);
  EXPECT_EQ(added.sort_order, 0);
  EXPECT_TRUE(added.related_server_ids.empty());
  db_add_service(c.state, service(b, "Zeta"));
  db_add_service(c.state, service(1, "local-svc"));

  // The service of server 1 is not in this list, which is limited to one server.
  auto list = db_get_services(c.state, b);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Zeta");  // byte order: upper case first
  EXPECT_EQ(list[1].url, "https://x");
  EXPECT_EQ(list[1].port, 8443);
  EXPECT_EQ(list[1].notes, full.notes);

  auto all = db_get_all_services(c.state);
  ASSERT_EQ(all.size(), 3u);
  // Server 1 has the lower id but comes last, so the order follows the names: "b-server" before
  // "localhost".
  EXPECT_EQ(all[0].server_name, "b-server");  // ordered by the owning server's name
  EXPECT_EQ(all[2].server_name, "localhost");
  EXPECT_TRUE(all[2].related_server_names.empty());

  // The owning server must exist; the count below shows that the refused service left no row.
  EXPECT_EQ(error_of([&] { db_add_service(c.state, service(777, "x")); }), "FOREIGN KEY constraint failed");
  EXPECT_EQ(c.count("services"), 3);
}

TEST(Services, UpdateKeepsTheServerAndNeedsAnId) {
  Catalogue c;
  int64_t id = db_add_service(c.state, service(1, "old")).id;
  ServiceInput change = service(1, "new");
  EXPECT_EQ(error_of([&] { db_update_service(c.state, change); }), "missing id");
  int64_t other = db_add_server(c.state, server_input("other")).id;
  change.id = id;
  change.server_id = other;  // never moves the service
  change.notes = "n";
  db_update_service(c.state, change);
  // Listing by server 1 proves that the service stayed. Had the update written server_id, this
  // list would be empty.
  auto list = db_get_services(c.state, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "new");
  EXPECT_EQ(list[0].notes, "n");
  // Updating or deleting an id that matches no row does nothing and reports nothing.
  change.id = 12345;
  EXPECT_EQ(error_of([&] { db_update_service(c.state, change); }), "");
  EXPECT_EQ(db_get_services(c.state, 1)[0].name, "new");
  EXPECT_EQ(error_of([&] { db_delete_service(c.state, 12345); }), "");
}

TEST(Services, RelatedServersAreReplacedAllOrNothing) {
  Catalogue c;
  int64_t s2 = db_add_server(c.state, server_input("two")).id;
  int64_t s3 = db_add_server(c.state, server_input("three")).id;
  int64_t svc = db_add_service(c.state, service(1, "svc")).id;

  // The repeated id counts once: three ids given, two links stored.
  db_set_service_related_servers(c.state, svc, {s3, s3, s2});
  auto ids = db_get_services(c.state, 1)[0].related_server_ids;
  // Sorted before comparing, so the test does not depend on the order in which links are returned.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{s2, s3}));

  // The first id is valid and only the second fails. Without a rollback the service could be left
  // with s2 alone, or with no links, instead of the earlier pair.
  EXPECT_EQ(error_of([&] {
              db_set_service_related_servers(c.state, svc, {s2, 999});
            }),
            "FOREIGN KEY constraint failed");
  ids = db_get_services(c.state, 1)[0].related_server_ids;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{s2, s3}));
  // SQLite reports autocommit only while no transaction is open. One left behind by the failure
  // would make the next BEGIN on this connection fail.
  EXPECT_TRUE(sqlite3_get_autocommit(c.db())) << "transaction left open";

  // A link needs an existing service as well as an existing server, so here the unknown service is
  // what fails.
  EXPECT_EQ(error_of([&] { db_set_service_related_servers(c.state, 4242, {s2}); }),
            "FOREIGN KEY constraint failed");
  db_set_service_related_servers(c.state, 4242, {});  // no links to drop: fine

  db_delete_server(c.state, s3);
  EXPECT_EQ(db_get_services(c.state, 1)[0].related_server_ids, std::vector<int64_t>{s2});
  db_set_service_related_servers(c.state, svc, {});
  EXPECT_TRUE(db_get_services(c.state, 1)[0].related_server_ids.empty());

  // A link is stored again first; otherwise the table would be empty before the delete and the
  // count of 0 would prove nothing about the cascade.
  db_set_service_related_servers(c.state, svc, {s2});
  db_delete_service(c.state, svc);
  EXPECT_EQ(c.count("service_related_servers"), 0);
}

TEST(Services, RelatedNamesSplitAtDoubleBars) {
  Catalogue c;
  int64_t plain = db_add_server(c.state, server_input("plain")).id;
  int64_t barred = db_add_server(c.state, server_input("left||right")).id;
  int64_t svc = db_add_service(c.state, service(1, "svc")).id;
  db_set_service_related_servers(c.state, svc, {plain, barred});
  auto all = db_get_all_services(c.state);
  ASSERT_EQ(all.size(), 1u);
  // Two ids but three names: "left||right" contains the separator and is split into two. The two
  // lists therefore cannot be paired by position.
  EXPECT_EQ(all[0].related_server_ids.size(), 2u);
  std::vector<std::string> names = all[0].related_server_names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"left", "plain", "right"}));
}

}  // namespace
}  // namespace skelvane::catalogue::test
