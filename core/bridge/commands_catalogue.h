// Wrappers of the catalogue commands: each reads its arguments in order, calls its function, replies.
#pragma once

#include "bridge/context.h"

namespace skelvane::bridge {

// The signature must stay void(Call&), because the command table stores these functions as Wrapper
// pointers. A new wrapper can be called by the page only after it has a row in that table.
void invoke_db_get_groups(Call& call);
void invoke_db_add_group(Call& call);
void invoke_db_update_group(Call& call);
void invoke_db_move_group(Call& call);
void invoke_db_delete_group(Call& call);
void invoke_db_get_servers(Call& call);
void invoke_db_add_server(Call& call);
void invoke_db_update_server(Call& call);
void invoke_db_delete_server(Call& call);
void invoke_db_get_all_server_users(Call& call);
void invoke_db_add_server_user(Call& call);
void invoke_db_delete_server_users_by_server(Call& call);
void invoke_db_get_services(Call& call);
void invoke_db_get_all_services(Call& call);
void invoke_db_add_service(Call& call);
void invoke_db_update_service(Call& call);
void invoke_db_delete_service(Call& call);
void invoke_db_set_service_related_servers(Call& call);
void invoke_db_restore_catalogue(Call& call);
// This and the next wrapper use only their arguments and the reply, not the catalogue handle.
void invoke_write_text_file(Call& call);
void invoke_read_text_file(Call& call);

}  // namespace skelvane::bridge
