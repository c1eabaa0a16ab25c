// The group commands: list, add, rename, re-parent (never into a cycle) and delete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/db_state.h"
#include "catalogue/records.h"

namespace skelvane::catalogue {

inline constexpr const char* kMoveUnderItself = "자기 자신을 상위 그룹으로 지정할 수 없습니다.";
inline constexpr const char* kMoveIntoSubtree = "하위 그룹으로 이동할 수 없습니다.";

std::vector<GroupRecord> db_get_groups(DbState& state);
GroupRecord db_add_group(DbState& state, const std::string& name, std::optional<int64_t> parent_id);
void db_update_group(DbState& state, int64_t id, const std::string& name);
void db_move_group(DbState& state, int64_t id, std::optional<int64_t> parent_id);
void db_delete_group(DbState& state, int64_t id);

}  // namespace skelvane::catalogue
