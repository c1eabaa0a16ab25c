#include "sftp/connections.h"

#include <pthread.h>

#include <future>
#include <thread>

#include "common/error.h"
#include "common/event_names.h"
#include "platform/memory_policy.h"
#include "platform/thread_state.h"
#include "sftp/connection.h"
#include "sftp/ssh_session.h"
#include "sftp/worker.h"

namespace skelvane::sftp {
namespace {

using ConnectResult = std::promise<std::optional<std::string>>;

void sftp_session_thread(ConnectParams params, EventSink* events, JobReceiver jobs, ConnectResult result,
                         NetworkLimits limits) {
  std::optional<Connection> connection;
  try {
    connection.emplace(open_sftp_session(params, limits), limits);
  } catch (const Error& e) {
    platform::release_thread_state();
    result.set_value(std::string(e.what()));
    return;
  }
  result.set_value(std::nullopt);
  sftp_worker_loop(*connection, jobs, limits);
  connection.reset();  // frees the session and closes its socket (and so the tunnel)
  platform::release_thread_state();
  // What its last jobs held (a listing stopped by the close, a transfer's blocks) goes back now:
  // no idle moment of this connection will come to do it.
  platform::return_freed_memory_to_system();
  if (events) events->emit(events::kSftpDisconnected, std::to_string(params.id));
}

}  // namespace

void sftp_connect(SftpState& state, EventSink* events, const ConnectParams& params,
                  const NetworkLimits& limits) {
  auto [sender, receiver] = make_job_queue();
  ConnectResult result;
  auto outcome = result.get_future();
  std::thread([params, events, jobs = std::move(receiver), result = std::move(result), limits]() mutable {
    pthread_setname_np(pthread_self(), "sftp-worker");
    try {
      sftp_session_thread(std::move(params), events, std::move(jobs), std::move(result), limits);
    } catch (...) {
      // An internal failure ends this thread; sftp_connect then answers "channel closed".
    }
  }).detach();
  std::optional<std::string> error;
  try {
    error = outcome.get();
  } catch (const std::future_error&) {
    throw Error("channel closed");
  }
  if (error) throw Error(*error);
  state.store(params.id, std::move(sender));
}

void sftp_disconnect(SftpState& state, int64_t id) { state.remove(id); }

}  // namespace skelvane::sftp
