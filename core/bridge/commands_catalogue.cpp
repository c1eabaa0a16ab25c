// Catalogue wrappers: arguments in the command table's order, then the shared catalogue handle.
#include "bridge/commands_catalogue.h"

#include "bridge/records_json.h"
#include "catalogue/groups.h"
#include "catalogue/restore.h"
#include "catalogue/server_users.h"
#include "catalogue/servers.h"
#include "catalogue/services.h"
#include "catalogue/text_files.h"

namespace skelvane::bridge {

// value_json takes text that is already JSON, so the rows are encoded first, with serialize_group
// applied through list_to_json.
void invoke_db_get_groups(Call& call) {
  catalogue::DbState& db = call.db();
  call.reply.value_json(list_to_json(catalogue::db_get_groups(db), serialize_group));
}

// A missing parentId and a null one both arrive as nullopt. The reply carries the record that
// db_add_group returns, so the page gets the stored group without a second query.
void invoke_db_add_group(Call& call) {
  std::string name = call.args.text("name");
  std::optional<int64_t> parent_id = call.args.opt_i64("parentId");
  catalogue::DbState& db = call.db();
  call.reply.value_json(record_to_json(catalogue::db_add_group(db, name, parent_id), serialize_group));
}

// Only the name is passed on; a changed parent goes through invoke_db_move_group. The null reply
// is sent after the update has returned, so a throw never follows an answer.
void invoke_db_update_group(Call& call) {
  int64_t id = call.args.i64("id");
  std::string name = call.args.text("name");
  catalogue::DbState& db = call.db();
  catalogue::db_update_group(db, id, name);
  call.reply.null();
}

// A missing parentId is not an error here: it reaches db_move_group as nullopt, exactly like an
// explicit null.
void invoke_db_move_group(Call& call) {
  int64_t id = call.args.i64("id");
  std::optional<int64_t> parent_id = call.args.opt_i64("parentId");
  catalogue::DbState& db = call.db();
  catalogue::db_move_group(db, id, parent_id);
  call.reply.null();
}

void invoke_db_delete_group(Call& call) {
  int64_t id = call.args.i64("id");
  catalogue::DbState& db = call.db();
  catalogue::db_delete_group(db, id);
  call.reply.null();
}

void invoke_db_get_servers(Call& call) {
  catalogue::DbState& db = call.db();
  call.reply.value_json(list_to_json(catalogue::db_get_servers(db), serialize_server));
}

// The whole record is decoded before the catalogue is asked for, so a bad field inside "server"
// stores nothing.
void invoke_db_add_server(Call& call) {
  catalogue::ServerInput server = server_input_arg(call.args, "server");
  catalogue::DbState& db = call.db();
  call.reply.value_json(record_to_json(catalogue::db_add_server(db, server), serialize_server));
}

// There is no separate id argument: whatever identifies the row has to be inside the "server"
// record. Unlike the add command, this one answers null and not the record.
void invoke_db_update_server(Call& call) {
  catalogue::ServerInput server = server_input_arg(call.args, "server");
  catalogue::DbState& db = call.db();
  catalogue::db_update_server(db, server);
  call.reply.null();
}

void invoke_db_delete_server(Call& call) {
  int64_t id = call.args.i64("id");
  catalogue::DbState& db = call.db();
  catalogue::db_delete_server(db, id);
  call.reply.null();
}

// Takes no filter and returns the users of every server in one list.
void invoke_db_get_all_server_users(Call& call) {
  catalogue::DbState& db = call.db();
  call.reply.value_json(list_to_json(catalogue::db_get_all_server_users(db), serialize_server_user));
}

void invoke_db_add_server_user(Call& call) {
  catalogue::ServerUserInput user = server_user_input_arg(call.args, "user");
  catalogue::DbState& db = call.db();
  call.reply.value_json(record_to_json(catalogue::db_add_server_user(db, user), serialize_server_user));
}

// The argument is a server's id, not a user's, and one call covers that server's users.
void invoke_db_delete_server_users_by_server(Call& call) {
  int64_t server_id = call.args.i64("serverId");
  catalogue::DbState& db = call.db();
  catalogue::db_delete_server_users_by_server(db, server_id);
  call.reply.null();
}

// Limited to one server and encoded with serialize_service; the command for all services uses a
// different serializer, so the two record shapes must not be assumed equal.
void invoke_db_get_services(Call& call) {
  int64_t server_id = call.args.i64("serverId");
  catalogue::DbState& db = call.db();
  call.reply.value_json(list_to_json(catalogue::db_get_services(db, server_id), serialize_service));
}

void invoke_db_get_all_services(Call& call) {
  catalogue::DbState& db = call.db();
  call.reply.value_json(list_to_json(catalogue::db_get_all_services(db), serialize_service_with_names));
}

// Replies with the record returned by db_add_service, not with the input that was sent.
void invoke_db_add_service(Call& call) {
  catalogue::ServiceInput service = service_input_arg(call.args, "service");
  catalogue::DbState& db = call.db();
  call.reply.value_json(record_to_json(catalogue::db_add_service(db, service), serialize_service));
}

void invoke_db_update_service(Call& call) {
  catalogue::ServiceInput service = service_input_arg(call.args, "service");
  catalogue::DbState& db = call.db();
  catalogue::db_update_service(db, service);
  call.reply.null();
}

void invoke_db_delete_service(Call& call) {
  int64_t id = call.args.i64("id");
  catalogue::DbState& db = call.db();
  catalogue::db_delete_service(db, id);
  call.reply.null();
}

// The list is read completely before the call, so [1, "a"] changes nothing. An empty list is valid
// and is passed on as an empty vector; a missing or null list is an error.
void invoke_db_set_service_related_servers(Call& call) {
  int64_t service_id = call.args.i64("serviceId");
  std::vector<int64_t> server_ids = call.args.i64_list("serverIds");
  catalogue::DbState& db = call.db();
  catalogue::db_set_service_related_servers(db, service_id, server_ids);
  call.reply.null();
}

// All four lists are required and are read before the one catalogue call, so a malformed entry in
// the last list is refused before anything is deleted. An empty list is accepted where there is
// nothing to delete or insert.
void invoke_db_restore_catalogue(Call& call) {
  catalogue::CatalogueRestore restore;
  restore.delete_server_ids = call.args.i64_list("deleteServerIds");
  restore.delete_group_ids = call.args.i64_list("deleteGroupIds");
  restore.groups = restored_group_list_arg(call.args, "groups");
  restore.servers = server_input_list_arg(call.args, "servers");
  // The groups keep the order of the request up to this point, and a server's group_id still
  // refers to an id from that list, so the records must be handed over together.
  catalogue::DbState& db = call.db();
  catalogue::db_restore_catalogue(db, restore);
  call.reply.null();
}

// Works on a path alone and needs no catalogue handle. Both arguments are read before the file is
// touched, so a missing content cannot leave an emptied file.
void invoke_write_text_file(Call& call) {
  std::string path = call.args.text("path");
  std::string content = call.args.text("content");
  catalogue::write_text_file(path, content);
  call.reply.null();
}

// Uses reply.text for a plain string, where the record commands pass finished JSON to value_json.
void invoke_read_text_file(Call& call) {
  std::string path = call.args.text("path");
  call.reply.text(catalogue::read_text_file(path));
}

}  // namespace skelvane::bridge
