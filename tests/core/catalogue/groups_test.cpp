// Group commands on a real catalogue: order, unique names, the move rules (also over a loop
// already in the file), the delete cascade, and names that a careless statement would break.
#include "catalogue/groups.h"

#include <gtest/gtest.h>

#include "catalogue/servers.h"
#include "catalogue_test_util.h"
#include "common/error.h"

namespace skelvane::catalogue::test {
namespace {

std::vector<std::string> names(const std::vector<GroupRecord>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.name);
  return out;
}

std::optional<int64_t> parent(Catalogue& c, int64_t id) {
  for (const auto& g : db_get_groups(c.state)) {
    if (g.id == id) return g.parent_id;
  }
  ADD_FAILURE() << "no group " << id;
  return std::nullopt;
}

TEST(Groups, AddListRenameAndUniqueNames) {
  Catalogue c;
  db_update_group(c.state, 1, "b");
  GroupRecord a = db_add_group(c.state, "A", std::nullopt);
  EXPECT_EQ(a.id, 2);
  EXPECT_EQ(a.sort_order, 0);
  EXPECT_FALSE(a.parent_id);
  GroupRecord child = db_add_group(c.state, "a", a.id);
  EXPECT_EQ(child.parent_id, a.id);
  EXPECT_EQ(names(db_get_groups(c.state)), (std::vector<std::string>{"A", "a", "b"}));

  EXPECT_EQ(error_of([&] { db_add_group(c.state, "A", std::nullopt); }),
            "UNIQUE constraint failed: groups.name");
  EXPECT_EQ(error_of([&] { db_update_group(c.state, 1, "A"); }), "UNIQUE constraint failed: groups.name");
  EXPECT_EQ(error_of([&] { db_add_group(c.state, "orphan", 999); }), "FOREIGN KEY constraint failed");
  EXPECT_EQ(error_of([&] { db_update_group(c.state, 1, "b"); }), "");  // its own name
  EXPECT_EQ(error_of([&] { db_update_group(c.state, 999, "nobody"); }), "");
  EXPECT_EQ(error_of([&] { db_delete_group(c.state, 999); }), "");
  EXPECT_EQ(names(db_get_groups(c.state)), (std::vector<std::string>{"A", "a", "b"}));
}

TEST(Groups, MoveRules) {
  Catalogue c;
  // Chain 2 above 3 above 4.
  int64_t g2 = db_add_group(c.state, "g2", std::nullopt).id;
  int64_t g3 = db_add_group(c.state, "g3", g2).id;
  int64_t g4 = db_add_group(c.state, "g4", g3).id;

  struct Case {
    int64_t id;
    std::optional<int64_t> parent;
    std::string error;
  };
  const Case cases[] = {
      {g3, g3, kMoveUnderItself},
      {777, 777, kMoveUnderItself},  // also for a group that does not exist
      {g2, g4, kMoveIntoSubtree},
      {g2, g3, kMoveIntoSubtree},
      {g3, 999, "FOREIGN KEY constraint failed"},
      {999, g2, ""},  // no such group: nothing to move
  };
  for (const Case& k : cases) {
    EXPECT_EQ(error_of([&] { db_move_group(c.state, k.id, k.parent); }), k.error)
        << k.id << " under " << k.parent.value_or(-1);
  }
  EXPECT_EQ(parent(c, g2), std::nullopt);
  EXPECT_EQ(parent(c, g3), g2);
  EXPECT_EQ(parent(c, g4), g3);

  db_move_group(c.state, g4, g2);  // 4 under 2
  EXPECT_EQ(parent(c, g4), g2);
  db_move_group(c.state, g3, std::nullopt);  // 3 to the top
  EXPECT_EQ(parent(c, g3), std::nullopt);
  db_move_group(c.state, g2, g3);  // now allowed: 3 is no longer below 2
  EXPECT_EQ(parent(c, g2), g3);
  EXPECT_EQ(parent(c, g4), g2);
}

TEST(Groups, MoveEndsOnALoopAlreadyInTheFile) {
  Catalogue c;
  int64_t x = db_add_group(c.state, "x", std::nullopt).id;
  int64_t y = db_add_group(c.state, "y", std::nullopt).id;
  int64_t moved = db_add_group(c.state, "moved", std::nullopt).id;
  // An outside tool closed a loop x -> y -> x.
  c.sql("UPDATE groups SET parent_id=" + std::to_string(y) + " WHERE id=" + std::to_string(x));
  c.sql("UPDATE groups SET parent_id=" + std::to_string(x) + " WHERE id=" + std::to_string(y));

  // The walk above x never meets `moved`: it must stop and the move succeed.
  EXPECT_EQ(error_of([&] { db_move_group(c.state, moved, x); }), "");
  EXPECT_EQ(parent(c, moved), x);
  // A loop that contains the moved group is still refused.
  EXPECT_EQ(error_of([&] { db_move_group(c.state, x, y); }), kMoveIntoSubtree);
}

TEST(Groups, DeleteLeavesServersWithoutGroupAndChildrenAtTheTop) {
  Catalogue c;
  int64_t parent_id = db_add_group(c.state, "parent", std::nullopt).id;
  int64_t child = db_add_group(c.state, "child", parent_id).id;
  int64_t grandchild = db_add_group(c.state, "grandchild", child).id;
  db_add_server(c.state, server_input("s1", parent_id));
  db_add_server(c.state, server_input("s2", parent_id));
  int64_t kept = db_add_server(c.state, server_input("s3", child)).id;

  db_delete_group(c.state, parent_id);
  EXPECT_EQ(parent(c, child), std::nullopt);
  EXPECT_EQ(parent(c, grandchild), child);
  auto servers = db_get_servers(c.state);
  ASSERT_EQ(servers.size(), 4u);
  EXPECT_EQ(servers[0].name, "s1");  // servers without group come first
  EXPECT_EQ(servers[1].name, "s2");
  EXPECT_FALSE(servers[0].group_id || servers[0].group_name);
  for (const auto& s : servers) {
    if (s.id == kept) {
      EXPECT_EQ(s.group_name, "child");
    }
  }
}

TEST(Groups, NamesAreStoredExactlyAsSent) {
  Catalogue c;
  const std::string names_in[] = {
      "it's \"quoted\"",
      "100% _done_",
      "a||b",
      "'); DROP TABLE groups; --",
      std::string("tab\tnew\nline\x01\x1f", 14),
      std::string("nul\0inside", 11),
      "",
      "그룹 이름",
      std::string(10000, 'n'),
  };
  for (const auto& name : names_in) {
    GroupRecord g = db_add_group(c.state, name, std::nullopt);
    EXPECT_EQ(g.name, name);
  }
  auto listed = names(db_get_groups(c.state));
  for (const auto& name : names_in) {
    EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1) << name.substr(0, 40);
  }
  EXPECT_EQ(c.count("groups"), 1 + static_cast<int64_t>(std::size(names_in)));
}

}  // namespace
}  // namespace skelvane::catalogue::test
