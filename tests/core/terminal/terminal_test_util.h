// Shared pieces of the terminal tests: an event sink that records what the session threads
// send, a fixture whose session table waits for their threads to end and owns the sinks they
// write into, and scripts used as the local shell (a SHELL that runs one scenario and exits).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/event_sink.h"
#include "fixtures/temp_home.h"
#include "fixtures/waits.h"
#include "terminal/session_threads.h"
#include "terminal/sessions.h"

namespace skelvane::terminal::test {

using namespace std::chrono_literals;

// Records every event; outlives every session thread of the test program. Each session's
// output is kept as one text, appended as it comes, so a wait searches only what is new.
class RecordingSink final : public EventSink {
public:
  void emit(std::string_view name, std::string payload) override {
    nlohmann::json j = nlohmann::json::parse(payload);
    std::lock_guard lock(mutex_);
    if (name == "pty-output") {
      outputs_[j["id"].get<int64_t>()] += j["data"].get<std::string>();
    } else {
      ++counts_[{std::string(name), j.is_object() ? j["id"].get<int64_t>() : j.get<int64_t>()}];
    }
    cv_.notify_all();
  }
  // The concatenated "data" of every "pty-output" of session `id`.
  std::string output(int64_t id) {
    std::lock_guard lock(mutex_);
    return outputs_[id];
  }
  int count(const std::string& name, int64_t id) {
    std::lock_guard lock(mutex_);
    return counts_[{name, id}];
  }
  int disconnects(int64_t id) { return count("server-disconnected", id); }
  // Waits until the output of `id` contains `text`.
  ::testing::AssertionResult wait_output(int64_t id, const std::string& text,
                                         std::chrono::milliseconds timeout = skelvane::testing::kHangStop) {
    size_t from = 0;
    return wait_locked([&] { return skelvane::testing::found_from(outputs_[id], text, from); },
                       [&] { return "no \"" + text + "\" in the output of session " + seen_locked(id); },
                       timeout);
  }
  ::testing::AssertionResult wait_disconnect(
      int64_t id, std::chrono::milliseconds timeout = skelvane::testing::kHangStop) {
    return wait_locked(
        [&] {
          return counts_[{"server-disconnected", id}] > 0;
        },
        [&] { return "no end of session " + seen_locked(id); }, timeout);
  }
  // Waits until `done` (which takes its own locks, and costs the same however much has come)
  // holds; `seen` says what there was when it did not.
  ::testing::AssertionResult wait_for(const std::function<bool()>& done,
                                      const std::function<std::string()>& seen,
                                      std::chrono::milliseconds timeout = skelvane::testing::kHangStop) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure()
               << "nothing came for " << timeout.count() / 1000 << " s; " << seen();
      }
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, 20ms);
    }
    return ::testing::AssertionSuccess();
  }

private:
  ::testing::AssertionResult wait_locked(const std::function<bool()>& done,
                                         const std::function<std::string()>& seen,
                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (cv_.wait_for(lock, timeout, done)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nothing came for " << timeout.count() / 1000 << " s; " << seen();
  }
  std::string seen_locked(int64_t id) {
    const std::string& out = outputs_[id];
    return std::to_string(id) + " (" + std::to_string(out.size()) + " bytes, " +
           std::to_string(counts_[{"server-disconnected", id}]) +
           " ends), which ends in: " + skelvane::testing::tail_of(out);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int64_t, std::string> outputs_;
  std::map<std::pair<std::string, int64_t>, int> counts_;  // other events by name and session
};

// The sink of the whole test program (session threads may outlive a test's objects).
inline RecordingSink& sink() {
  static RecordingSink* recording = new RecordingSink;
  return *recording;
}

// Waits until no more than `left` session threads run (they end on their own). Under the
// sanitizers on a loaded machine a closed session's threads have taken over 10 s to go.
inline ::testing::AssertionResult wait_threads_ended(int left = 0) {
  return skelvane::testing::wait_until(
      [&] { return running_session_threads() <= left; },
      [] {
        return std::to_string(running_session_threads()) + " session threads still run (" +
               std::to_string(skelvane::testing::threads_named("pty-writer")) + " of them writers)";
      });
}

// A unique session id per call in this program (the recording sink is shared).
inline int64_t next_id() {
  static std::atomic<int64_t> id{static_cast<int64_t>(::getpid()) * 1000};
  return ++id;
}

// Sets an environment variable for the scope.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

// Writes an executable /bin/sh script with `body` into `dir` and returns its path.
inline std::string write_script(const std::filesystem::path& dir, const std::string& name,
                                const std::string& body) {
  std::filesystem::create_directories(dir);
  std::filesystem::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path.string();
}

// Parameters of a local-entry session.
inline ConnectParams local_params(int64_t id) {
  ConnectParams p;
  p.id = id;
  p.host = "127.0.0.1";
  p.port = 22;
  p.user = "local";
  p.auth_type = "password";
  return p;
}

// Local sessions started in a test, closed at its end; the test then waits for their threads.
class SessionTest : public ::testing::Test {
protected:
  void TearDown() override { end_sessions(); }
  // Closes the sessions and waits for their threads; the test's own sinks go once they have
  // ended. Threads that outlive the wait keep the sinks they write into for the rest of the
  // program: the test has failed, and nothing is freed under them.
  void end_sessions() {
    for (int64_t id : started_) disconnect_server(id, state_);
    started_.clear();
    ::testing::AssertionResult ended = wait_threads_ended();
    EXPECT_TRUE(ended) << "(their sinks are left to the program)";
    if (!static_cast<bool>(ended)) {
      static auto* left = new std::vector<std::unique_ptr<EventSink>>;  // reachable: no leak
      for (std::unique_ptr<EventSink>& kept : sinks_) left->push_back(std::move(kept));
    }
    sinks_.clear();
  }
  // A sink of the test's own for its sessions' threads, which may outlive the test's body: it
  // belongs to the fixture, which keeps it until they have ended.
  template <typename Sink>
  Sink& own_sink() {
    auto made = std::make_unique<Sink>();
    Sink& sink = *made;
    sinks_.push_back(std::move(made));
    return sink;
  }
  // Starts a local session whose shell is `body` (a /bin/sh script).
  int64_t start(const std::string& body, ConnectParams params = local_params(0), uint16_t cols = 80,
                uint16_t rows = 24, EventSink& events = sink()) {
    int64_t id = params.id != 0 ? params.id : next_id();
    params.id = id;
    ScopedEnv shell("SHELL", write_script(home_.root(), "shell-" + std::to_string(id), body));
    connect_server(params, cols, rows, events, state_);
    started_.push_back(id);
    return id;
  }

  skelvane::testing::TempHome home_;
  ConnState state_;
  std::vector<int64_t> started_;
  std::vector<std::unique_ptr<EventSink>> sinks_;
};

}  // namespace skelvane::terminal::test
