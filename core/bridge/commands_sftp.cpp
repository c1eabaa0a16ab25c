// SFTP and local file wrappers. Waiting requests move their reply into the job; the worker
// answers it, and a job dropped unanswered rejects with "receiving on a closed channel".
#include "bridge/commands_sftp.h"

#include "app/app_handle.h"
#include "bridge/connect_params_arg.h"
#include "bridge/records_json.h"
#include "common/json_text.h"
#include "sftp/connections.h"
#include "sftp/local_files.h"
#include "sftp/sftp_state.h"

namespace skelvane::bridge {
namespace {

// Lets a job answer the page after the wrapper has returned. It owns the moved Reply, so it does
// not depend on the Call, and turns the result into JSON only when done() is called.
template <typename T, typename Encode>
class ReplyAnswer final : public sftp::Answer<T> {
public:
  // The encoder is kept until the job ends, so it must not capture references to the wrapper's
  // locals. The ones passed in this file capture nothing.
  ReplyAnswer(Reply reply, Encode encode) : reply_(std::move(reply)), encode_(encode) {}
  void done(T value) override { reply_.value_json(encode_(value)); }
  void failed(const std::string& error) override { reply_.error(error); }

private:
  Reply reply_;
  Encode encode_;
};

// Moves the reply out of the call, so a wrapper must not use call.reply afterwards. T has to be
// named by the caller, as it cannot be deduced; Encode is deduced from the lambda.
template <typename T, typename Encode>
sftp::AnswerPtr<T> reply_answer(Call& call, Encode encode) {
  return std::make_unique<ReplyAnswer<T, Encode>>(std::move(call.reply), encode);
}

// For jobs with no result to return: success is encoded as the JSON text null, failure still
// carries its error text.
sftp::AnswerPtr<sftp::Done> null_answer(Call& call) {
  return reply_answer<sftp::Done>(call, [](const sftp::Done&) { return std::string("null"); });
}

// Queues `job`; a refusal answers the job's own reply, or the call's when the job has none.
void queue_job(sftp::SftpState& state, int64_t id, sftp::SftpJob job) {
  // A job with an answer already holds the call's reply, so the refusal has to go through the job.
  // When fail_job returns false the job has no answer and call.reply was never moved, so the error
  // is thrown on for the caller to report.
  try {
    state.submit(id, job);
  } catch (const Error& e) {
    if (!sftp::fail_job(job, e.what())) throw;
  }
}

}  // namespace

// Calls sftp_connect directly instead of queueing a job, and the null goes out once it has
// returned. The table runs this command as kTask, unlike the other SFTP commands.
void invoke_sftp_connect(Call& call) {
  const Args& a = call.args;
  connection::ConnectParams p = connect_params_arg(a);
  app::AppHandle& app = call.app();
  sftp::SftpState& state = call.sftp();
  sftp::sftp_connect(state, app.events, p);
  call.reply.null();
}

// Not queued either: the reply is sent by this wrapper, after sftp_disconnect returns.
void invoke_sftp_disconnect(Call& call) {
  int64_t id = call.args.i64("id");
  sftp::SftpState& state = call.sftp();
  sftp::sftp_disconnect(state, id);
  call.reply.null();
}

// The id selects the connection that gets the job. The output is passed through json::quote
// because value_json expects encoded JSON, not plain text.
void invoke_sftp_exec_command(Call& call) {
  int64_t id = call.args.i64("id");
  std::string cmd = call.args.text("cmd");
  sftp::SftpState& state = call.sftp();
  // The answer is built last, after the arguments and the state have been read. If one of those
  // steps throws, call.reply is still in place to carry the error.
  auto answer = reply_answer<std::string>(call, [](const std::string& s) { return json::quote(s); });
  queue_job(state, id, sftp::ExecJob{.command = std::move(cmd), .answer = std::move(answer)});
}

void invoke_sftp_list(Call& call) {
  int64_t id = call.args.i64("id");
  std::string path = call.args.text("path");
  sftp::SftpState& state = call.sftp();
  // The list is encoded when the job completes, not here, so the lambda receives the entries as
  // its argument.
  auto answer = reply_answer<std::vector<sftp::FileEntry>>(
      call, [](const std::vector<sftp::FileEntry>& v) { return list_to_json(v, serialize_file_entry); });
  queue_job(state, id, sftp::ListJob{.path = std::move(path), .answer = std::move(answer)});
}

// The file content itself comes back in the reply, encoded by bytes_to_json, so the whole of it is
// held in memory. The id is used twice: to pick the connection and, as server_id, inside the job.
void invoke_sftp_download(Call& call) {
  int64_t id = call.args.i64("id");
  std::string remote = call.args.text("remotePath");
  app::AppHandle& app = call.app();
  sftp::SftpState& state = call.sftp();
  auto answer = reply_answer<std::vector<uint8_t>>(
      call, [](const std::vector<uint8_t>& b) { return bytes_to_json(b); });
  queue_job(state, id,
            sftp::DownloadJob{.server_id = id,
                              .remote_path = std::move(remote),
                              .events = app.events,
                              .answer = std::move(answer)});
}

// The file goes to localPath and the page waits: null arrives when the job is done, not when it is
// queued. No download_id is set in this form.
void invoke_sftp_download_to(Call& call) {
  int64_t id = call.args.i64("id");
  std::string remote = call.args.text("remotePath");
  std::string local = call.args.text("localPath");
  app::AppHandle& app = call.app();
  sftp::SftpState& state = call.sftp();
  queue_job(state, id,
            sftp::DownloadToJob{.server_id = id,
                                .remote_path = std::move(remote),
                                .local_path = std::move(local),
                                .answer = null_answer(call),
                                .events = app.events});
}

// Same job as the waiting download, but without an answer and with a download_id. The page gets
// null once the job is queued, so a later failure cannot come through this reply.
void invoke_sftp_download_to_async(Call& call) {
  int64_t id = call.args.i64("id");
  uint64_t download_id = call.args.u64("downloadId");
  std::string remote = call.args.text("remotePath");
  std::string local = call.args.text("localPath");
  app::AppHandle& app = call.app();
  sftp::SftpState& state = call.sftp();
  queue_job(state, id,
            sftp::DownloadToJob{.server_id = id,
                                .remote_path = std::move(remote),
                                .local_path = std::move(local),
                                .events = app.events,
                                .download_id = download_id});
  // Reached only when the job was accepted: with no answer in the job, queue_job throws a refusal
  // on, and the page gets that error and no null.
  call.reply.null();
}

// The page supplies only a file name, and the target path is worked out here. From then on it is
// the same job as the download to a given path.
void invoke_sftp_download_to_downloads_async(Call& call) {
  int64_t id = call.args.i64("id");
  uint64_t download_id = call.args.u64("downloadId");
  std::string remote = call.args.text("remotePath");
  std::string filename = call.args.text("filename");
  app::AppHandle& app = call.app();
  sftp::SftpState& state = call.sftp();
  // Resolved before queueing, so an error from it leaves no job behind.
  std::string local = sftp::downloads_target(filename);
  queue_job(state, id,
            sftp::DownloadToJob{.server_id = id,
                                .remote_path = std::move(remote),
                                .local_path = std::move(local),
                                .events = app.events,
                                .download_id = download_id});
  call.reply.null();
}

// The content arrives in the request as a JSON array of numbers, and a value outside 0 to 255 is
// refused before a job exists. For a file on disk, the upload_file commands send only its path.
void invoke_sftp_upload(Call& call) {
  int64_t id = call.args.i64("id");
  std::string remote = call.args.text("remotePath");
  std::vector<uint8_t> data = call.args.bytes("data");
  sftp::SftpState& state = call.sftp();
  queue_job(state, id,
            sftp::UploadJob{
                .remote_path = std::move(remote), .data = std::move(data), .answer = null_answer(call)});
}

// The local path is read before the remote one, the reverse of the downloads. When both are
// missing, the error names localPath.
void invoke_sftp_upload_file(Call& call) {
  int64_t id = call.args.i64("id");
  std::string local = call.args.text("localPath");
  std::string remote = call.args.text("remotePath");
  app::AppHandle& app = call.app();
  sftp::SftpState& state = call.sftp();
  queue_job(state, id,
            sftp::UploadFileJob{.server_id = id,
                                .local_path = std::move(local),
                                .remote_path = std::move(remote),
                                .answer = null_answer(call),
                                .events = app.events});
}

// Has no answer, so null means queued and not uploaded; upload_id travels with the job to tell
// this transfer from others.
void invoke_sftp_upload_file_async(Call& call) {
  int64_t id = call.args.i64("id");
  uint64_t upload_id = call.args.u64("uploadId");
  std::string local = call.args.text("localPath");
  std::string remote = call.args.text("remotePath");
  app::AppHandle& app = call.app();
  sftp::SftpState& state = call.sftp();
  queue_job(state, id,
            sftp::UploadFileJob{.server_id = id,
                                .local_path = std::move(local),
                                .remote_path = std::move(remote),
                                .events = app.events,
                                .upload_id = upload_id});
  // As with the async downloads, a refused job has already left by exception and this reply is
  // skipped.
  call.reply.null();
}

// isDir is required and has no default: leaving it out is an error, so a directory is never
// treated as a file by omission.
void invoke_sftp_delete(Call& call) {
  int64_t id = call.args.i64("id");
  std::string path = call.args.text("path");
  bool is_dir = call.args.boolean("isDir");
  sftp::SftpState& state = call.sftp();
  queue_job(state, id,
            sftp::DeleteJob{.path = std::move(path), .is_dir = is_dir, .answer = null_answer(call)});
}

// Both paths are required text and are moved into the job, so they must not be read after this
// point.
void invoke_sftp_rename(Call& call) {
  int64_t id = call.args.i64("id");
  std::string old_path = call.args.text("oldPath");
  std::string new_path = call.args.text("newPath");
  sftp::SftpState& state = call.sftp();
  queue_job(
      state, id,
      sftp::RenameJob{
          .old_path = std::move(old_path), .new_path = std::move(new_path), .answer = null_answer(call)});
}

void invoke_sftp_mkdir(Call& call) {
  int64_t id = call.args.i64("id");
  std::string path = call.args.text("path");
  sftp::SftpState& state = call.sftp();
  queue_job(state, id, sftp::MkdirJob{.path = std::move(path), .answer = null_answer(call)});
}

// Takes the same arguments as invoke_sftp_mkdir and differs only in the job type it queues.
void invoke_sftp_mkdir_all(Call& call) {
  int64_t id = call.args.i64("id");
  std::string path = call.args.text("path");
  sftp::SftpState& state = call.sftp();
  queue_job(state, id, sftp::MkdirAllJob{.path = std::move(path), .answer = null_answer(call)});
}

// Needs no connection id and queues nothing: the file is read during the call, and the reply holds
// its bytes in the same encoding as invoke_sftp_download.
void invoke_read_local_file(Call& call) {
  std::string path = call.args.text("path");
  call.reply.value_json(bytes_to_json(sftp::read_local_file(path)));
}

void invoke_open_downloads_dir(Call& call) {
  sftp::open_downloads_dir();
  call.reply.null();
}

void invoke_local_downloads_dir(Call& call) { call.reply.text(sftp::local_downloads_dir()); }

// Uses the same serializer as invoke_sftp_list, so the page gets local and remote entries in one
// record shape.
void invoke_local_list(Call& call) {
  std::string path = call.args.text("path");
  call.reply.value_json(list_to_json(sftp::local_list(path), serialize_file_entry));
}

// Runs at once, with no job in between, so the null reply means local_delete has returned. As in
// the remote delete, isDir must be given.
void invoke_local_delete(Call& call) {
  std::string path = call.args.text("path");
  bool is_dir = call.args.boolean("isDir");
  sftp::local_delete(path, is_dir);
  call.reply.null();
}

void invoke_local_mkdir_all(Call& call) {
  std::string path = call.args.text("path");
  sftp::local_mkdir_all(path);
  call.reply.null();
}

// The null reply says only that open_local_path returned without throwing.
void invoke_open_local_path(Call& call) {
  std::string path = call.args.text("path");
  sftp::open_local_path(path);
  call.reply.null();
}

void invoke_local_home(Call& call) { call.reply.text(sftp::local_home()); }

}  // namespace skelvane::bridge
