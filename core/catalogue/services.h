// The service commands: list one server's or all, add, change, delete, and replace a service's
// related servers in one transaction.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/db_state.h"
#include "catalogue/records.h"

namespace skelvane::catalogue {

std::vector<ServiceRecord> db_get_services(DbState& state, int64_t server_id);
std::vector<ServiceWithNames> db_get_all_services(DbState& state);
ServiceRecord db_add_service(DbState& state, const ServiceInput& service);
void db_update_service(DbState& state, const ServiceInput& service);
void db_delete_service(DbState& state, int64_t id);
void db_set_service_related_servers(DbState& state, int64_t service_id,
                                    const std::vector<int64_t>& server_ids);

}  // namespace skelvane::catalogue
