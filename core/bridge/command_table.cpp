// Every command of the page, listed by hand, grouped by area. A name missing here is unknown to
// the page ("Command {} not found").
#include "bridge/command_table.h"

#include "bridge/commands_catalogue.h"
#include "bridge/commands_core.h"
#include "bridge/commands_sftp.h"
#include "bridge/commands_terminal.h"

namespace skelvane::bridge {
namespace {

constexpr Command kCommands[] = {
    // Catalogue.
    {"db_get_groups", Runs::kLoop, invoke_db_get_groups},
    {"db_add_group", Runs::kLoop, invoke_db_add_group},
    {"db_update_group", Runs::kLoop, invoke_db_update_group},
    {"db_move_group", Runs::kLoop, invoke_db_move_group},
    {"db_delete_group", Runs::kLoop, invoke_db_delete_group},
    {"db_get_servers", Runs::kLoop, invoke_db_get_servers},
    {"db_add_server", Runs::kLoop, invoke_db_add_server},
    {"db_update_server", Runs::kLoop, invoke_db_update_server},
    {"db_delete_server", Runs::kLoop, invoke_db_delete_server},
    {"db_get_all_server_users", Runs::kLoop, invoke_db_get_all_server_users},
    {"db_add_server_user", Runs::kLoop, invoke_db_add_server_user},
    {"db_delete_server_users_by_server", Runs::kLoop, invoke_db_delete_server_users_by_server},
    {"db_get_services", Runs::kLoop, invoke_db_get_services},
    {"db_get_all_services", Runs::kLoop, invoke_db_get_all_services},
    {"db_add_service", Runs::kLoop, invoke_db_add_service},
    {"db_update_service", Runs::kLoop, invoke_db_update_service},
    {"db_delete_service", Runs::kLoop, invoke_db_delete_service},
    {"db_set_service_related_servers", Runs::kLoop, invoke_db_set_service_related_servers},
    // `deleteServerIds`, `deleteGroupIds` (int64 lists), `groups` (list of {`id`, `name`,
    // `parent_id`}: a backup file's groups in insertion order), `servers` (list of ServerInput,
    // `group_id` a file id of `groups`), `state` (DbState); null. A restore's deletes and inserts
    // in one transaction: all of it is stored, or nothing.
    {"db_restore_catalogue", Runs::kLoop, invoke_db_restore_catalogue},
    {"write_text_file", Runs::kLoop, invoke_write_text_file},
    {"read_text_file", Runs::kLoop, invoke_read_text_file},

    // Terminal sessions.
    {"connect_server", Runs::kLoop, invoke_connect_server},
    {"write_to_server", Runs::kLoop, invoke_write_to_server},
    {"resize_server", Runs::kLoop, invoke_resize_server},
    {"disconnect_server", Runs::kLoop, invoke_disconnect_server},
    // `id` int64, `chars` uint64 (UTF-16 code units of "pty-output" data shown or dropped),
    // `state` (ConnState); null.
    {"ack_from_server", Runs::kLoop, invoke_ack_from_server},
    // `id` int64, `hidden` bool (the session's tab is hidden: the core keeps the newest of its
    // output instead of sending it; false: shown again, what was kept is sent), `state`; the
    // UTF-16 code units of "pty-output" data sent for the session so far, what was kept
    // included (null for an unknown id).
    {"hide_server", Runs::kLoop, invoke_hide_server},

    // SFTP connections and local files.
    {"sftp_connect", Runs::kTask, invoke_sftp_connect},
    {"sftp_disconnect", Runs::kLoop, invoke_sftp_disconnect},
    {"sftp_exec_command", Runs::kLoop, invoke_sftp_exec_command},
    {"sftp_list", Runs::kLoop, invoke_sftp_list},
    {"sftp_download", Runs::kLoop, invoke_sftp_download},
    {"sftp_download_to", Runs::kLoop, invoke_sftp_download_to},
    {"sftp_download_to_async", Runs::kLoop, invoke_sftp_download_to_async},
    {"sftp_download_to_downloads_async", Runs::kLoop, invoke_sftp_download_to_downloads_async},
    {"sftp_upload", Runs::kLoop, invoke_sftp_upload},
    {"sftp_upload_file", Runs::kLoop, invoke_sftp_upload_file},
    {"sftp_upload_file_async", Runs::kLoop, invoke_sftp_upload_file_async},
    {"sftp_delete", Runs::kLoop, invoke_sftp_delete},
    {"sftp_rename", Runs::kLoop, invoke_sftp_rename},
    {"sftp_mkdir", Runs::kLoop, invoke_sftp_mkdir},
    {"sftp_mkdir_all", Runs::kLoop, invoke_sftp_mkdir_all},
    {"read_local_file", Runs::kLoop, invoke_read_local_file},
    {"open_downloads_dir", Runs::kLoop, invoke_open_downloads_dir},
    {"local_downloads_dir", Runs::kLoop, invoke_local_downloads_dir},
    {"local_list", Runs::kLoop, invoke_local_list},
    {"local_delete", Runs::kLoop, invoke_local_delete},
    {"local_mkdir_all", Runs::kLoop, invoke_local_mkdir_all},
    {"open_local_path", Runs::kLoop, invoke_open_local_path},
    {"local_home", Runs::kLoop, invoke_local_home},

    // Application core.
    {"open_user_manual", Runs::kLoop, invoke_open_user_manual},
    {"set_window_transparency", Runs::kLoop, invoke_set_window_transparency},
    {"app_build_date", Runs::kLoop, invoke_app_build_date},
    {"app_build_version", Runs::kLoop, invoke_app_build_version},
    {"fetch_remote_version", Runs::kTask, invoke_fetch_remote_version},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace skelvane::bridge
