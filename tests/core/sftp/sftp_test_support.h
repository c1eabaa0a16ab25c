// Shared helpers of the SFTP tests: the process's private home (so the host-key store is the
// tests' own), one target and one jump sshd and one lying server for the whole program, an
// event recorder, answers that can be waited on, and a client that connects and runs jobs on
// the real worker.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "common/event_sink.h"
#include "fixtures/hostile_sftpd.h"
#include "fixtures/loopback_sshd.h"
#include "fixtures/waits.h"
#include "sftp/connections.h"
#include "sftp/sftp_state.h"
#include "sftp/ssh_session.h"

namespace skelvane::sftp::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program's private HOME (set before any test runs).
const fs::path& test_home();
// Servers shared by every test of the program, started on first use.
testing::LoopbackSshd& target_sshd();
testing::LoopbackSshd& jump_sshd();
// A new empty folder in the test user's home, owned by that user; removed at exit.
fs::path remote_scratch(const std::string& name);
// A new empty local folder.
fs::path local_scratch(const std::string& name);
// The lying SFTP server, shared by every test of the program, serving a folder of its own.
testing::HostileSftpd& hostile_sftpd();
// A new empty folder inside the lying server's folder.
fs::path hostile_scratch(const std::string& name);
// Connection fields for one of its peers ("sftp", "flood", "drip", "version", "kex", "auth",
// "banner").
ConnectParams hostile_params(const std::string& peer, int64_t id = 1);

struct Event {
  std::string name;
  std::string payload;
};

class RecordingSink final : public EventSink {
public:
  void emit(std::string_view name, std::string payload) override;
  std::vector<Event> events() const;
  std::vector<Event> named(const std::string& name) const;
  // How many events came, and the last `n` of them (for failure messages).
  std::string last(size_t n = 8) const;
  // Waits until an event named `name` (and with `payload` when given) has arrived; a failure
  // names the last events that did.
  ::testing::AssertionResult wait_for(const std::string& name, const std::string& payload = "",
                                      std::chrono::milliseconds timeout = testing::kHangStop);

private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// An answer that can be waited on; destroyed unanswered it gives "receiving on a closed channel".
template <typename T>
class FutureAnswer final : public Answer<T> {
public:
  using Outcome = std::variant<T, std::string>;
  explicit FutureAnswer(std::promise<Outcome> p) : promise_(std::move(p)) {}
  ~FutureAnswer() override {
    if (!sent_) promise_.set_value(Outcome(std::in_place_index<1>, "receiving on a closed channel"));
  }
  void done(T value) override {
    sent_ = true;
    promise_.set_value(Outcome(std::in_place_index<0>, std::move(value)));
  }
  void failed(const std::string& error) override {
    sent_ = true;
    promise_.set_value(Outcome(std::in_place_index<1>, error));
  }

private:
  std::promise<Outcome> promise_;
  bool sent_ = false;
};

template <typename T>
struct Pending {
  AnswerPtr<T> answer;
  std::future<typename FutureAnswer<T>::Outcome> outcome;
};

template <typename T>
Pending<T> pending() {
  std::promise<typename FutureAnswer<T>::Outcome> p;
  auto f = p.get_future();
  return {std::make_unique<FutureAnswer<T>>(std::move(p)), std::move(f)};
}

// The error text of an outcome, or "" when it succeeded.
template <typename O>
std::string error_of(const O& outcome) {
  return outcome.index() == 1 ? std::get<1>(outcome) : std::string();
}

ConnectParams password_params(const testing::LoopbackSshd& sshd, int64_t id = 1);
ConnectParams key_params(const testing::LoopbackSshd& sshd, const std::string& key, int64_t id = 1);

// One connection on a table of its own, with its events recorded.
class Client {
public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Connects; "" on success, else the error text.
  std::string connect(const ConnectParams& params, const NetworkLimits& limits = NetworkLimits{});
  void disconnect() { sftp_disconnect(state, id); }

  // Runs a job built by `make` with a fresh answer and waits for its outcome.
  template <typename T, typename Make>
  typename FutureAnswer<T>::Outcome run(Make make, std::chrono::milliseconds timeout = testing::kHangStop) {
    auto p = pending<T>();
    SftpJob job = make(std::move(p.answer));
    try {
      state.submit(id, job);
    } catch (const std::exception& e) {
      fail_job(job, e.what());
    }
    if (p.outcome.wait_for(timeout) != std::future_status::ready) {
      ADD_FAILURE() << "job did not answer in " << timeout.count() / 1000 << " s; " << sink.last();
      return typename FutureAnswer<T>::Outcome(std::in_place_index<1>, "timed out in test");
    }
    return p.outcome.get();
  }

  std::string list_error(const std::string& path);
  std::vector<FileEntry> list(const std::string& path);
  std::string run_done(std::function<SftpJob(AnswerPtr<Done>)> make);
  void queue(SftpJob job) { state.submit(id, job); }

private:
  // The connections' threads write into the sink: it goes with the client once they have ended,
  // and stays for the rest of the program when they outlive the wait.
  std::unique_ptr<RecordingSink> owned_sink_ = std::make_unique<RecordingSink>();

public:
  RecordingSink& sink = *owned_sink_;  // declared first: it must outlive the table
  SftpState state;
  int64_t id = 1;

private:
  size_t opened_ = 0;
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);
// Kills every process of the server `pid`'s sessions, then the server (a lost connection).
void kill_server_and_sessions(testing::LoopbackSshd& sshd);
// Stops or continues every session process below `pid` (a network gone silent).
void signal_sessions(pid_t pid, int sig);

}  // namespace skelvane::sftp::test
