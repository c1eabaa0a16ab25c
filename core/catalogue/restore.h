// A restore from a backup file as one transaction: the catalogue holds afterwards either all it
// held before (on any failure, a crash or a kill part way) or the restored file as a whole.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/db_state.h"
#include "catalogue/records.h"

namespace skelvane::catalogue {

struct CatalogueRestore {
  // Deleted first, servers then groups, each in this order; a failed delete is passed over.
  std::vector<int64_t> delete_server_ids;
  std::vector<int64_t> delete_group_ids;
  // Inserted in this order. A group's parent is the group inserted earlier in this list under
  // the file id `parent_id`, else none; a server's `group_id` names a group of this list by its
  // file id, and the server goes in without a group when it names none.
  std::vector<RestoredGroup> groups;
  std::vector<ServerInput> servers;
};

// Throws Error with SQLite's text (or the password protection's) and then changes nothing.
void db_restore_catalogue(DbState& state, const CatalogueRestore& restore);

}  // namespace skelvane::catalogue
