// Wrappers of the SFTP and local file commands: each reads its arguments in order, calls its
// function, replies. A waiting SFTP request hands its reply to the job, and the worker answers
// it, so the window never waits for a worker.
#pragma once

#include <optional>
#include <string>

#include "bridge/context.h"

namespace skelvane::bridge {

void invoke_sftp_connect(Call& call);
void invoke_sftp_disconnect(Call& call);
void invoke_sftp_exec_command(Call& call);
void invoke_sftp_list(Call& call);
void invoke_sftp_download(Call& call);
void invoke_sftp_download_to(Call& call);
void invoke_sftp_download_to_async(Call& call);
void invoke_sftp_download_to_downloads_async(Call& call);
void invoke_sftp_upload(Call& call);
void invoke_sftp_upload_file(Call& call);
void invoke_sftp_upload_file_async(Call& call);
void invoke_sftp_delete(Call& call);
void invoke_sftp_rename(Call& call);
void invoke_sftp_mkdir(Call& call);
void invoke_sftp_mkdir_all(Call& call);

void invoke_read_local_file(Call& call);
void invoke_open_downloads_dir(Call& call);
void invoke_local_downloads_dir(Call& call);
void invoke_local_list(Call& call);
void invoke_local_delete(Call& call);
void invoke_local_mkdir_all(Call& call);
void invoke_open_local_path(Call& call);
void invoke_local_home(Call& call);

}  // namespace skelvane::bridge
