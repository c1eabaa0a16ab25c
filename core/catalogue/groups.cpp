// Group commands over the table `groups`.
#include "catalogue/groups.h"

#include <set>

#include "catalogue/statement.h"
#include "common/error.h"

namespace skelvane::catalogue {
namespace {

// The stored parent of `group`; nullopt at the top, and also when it cannot be read.
std::optional<int64_t> parent_of(sqlite3* db, int64_t group) {
  try {
    Statement select(db, "SELECT parent_id FROM groups WHERE id=?1");
    select.bind(1, group);
    if (!select.step()) return std::nullopt;
    return select.opt_i64(0);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<GroupRecord> db_get_groups(DbState& state) {
  std::lock_guard lock(state.mutex);
  Statement select(state.db.get(),
                   "SELECT id,name,sort_order,parent_id FROM groups ORDER BY sort_order,name");
  std::vector<GroupRecord> groups;
  while (select.step()) {
    groups.push_back({select.i64(0), select.text(1), select.i32(2), select.opt_i64(3)});
  }
  return groups;
}

GroupRecord db_add_group(DbState& state, const std::string& name, std::optional<int64_t> parent_id) {
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.db.get();
  Statement(db, "INSERT INTO groups (name, parent_id) VALUES (?1, ?2)")
      .bind(1, std::string_view(name))
      .bind(2, parent_id)
      .run();
  return {sqlite3_last_insert_rowid(db), name, 0, parent_id};
}

void db_update_group(DbState& state, int64_t id, const std::string& name) {
  std::lock_guard lock(state.mutex);
  Statement(state.db.get(), "UPDATE groups SET name=?1 WHERE id=?2")
      .bind(1, std::string_view(name))
      .bind(2, id)
      .run();
}

void db_move_group(DbState& state, int64_t id, std::optional<int64_t> parent_id) {
  if (parent_id && *parent_id == id) throw Error(kMoveUnderItself);
  std::lock_guard lock(state.mutex);
  sqlite3* db = state.db.get();
  // A file changed outside the program may already hold a loop above the new parent; the
  // visited set ends the walk there instead of running forever. Such a loop cannot contain `id`
  // (the walk would have met it), so the move adds no new cycle.
  std::set<int64_t> visited;
  for (std::optional<int64_t> current = parent_id; current; current = parent_of(db, *current)) {
    if (*current == id) throw Error(kMoveIntoSubtree);
    if (!visited.insert(*current).second) break;
  }
  Statement(db, "UPDATE groups SET parent_id=?1 WHERE id=?2").bind(1, parent_id).bind(2, id).run();
}

void db_delete_group(DbState& state, int64_t id) {
  std::lock_guard lock(state.mutex);
  Statement(state.db.get(), "DELETE FROM groups WHERE id=?1").bind(1, id).run();
}

}  // namespace skelvane::catalogue
