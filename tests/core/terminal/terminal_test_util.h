// Shared pieces of the terminal tests: an event sink that records what the session threads
// send, a fixture whose session table waits for their threads to end, and scripts used as the
// local shell (a SHELL that runs one scenario and exits).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/event_sink.h"
#include "fixtures/temp_home.h"
#include "terminal/session_threads.h"
#include "terminal/sessions.h"

namespace skelvane::terminal::test {

using namespace std::chrono_literals;

struct Recorded {
  std::string name;
  std::string payload;
};

// Records every event; outlives every session thread of the test program.
class RecordingSink final : public EventSink {
public:
  void emit(std::string_view name, std::string payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload)});
    cv_.notify_all();
  }
  // The concatenated "data" of every "pty-output" of session `id`.
  std::string output(int64_t id) {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const Recorded& e : events_) {
      if (e.name != "pty-output") continue;
      nlohmann::json j = nlohmann::json::parse(e.payload);
      if (j["id"] == id) out += j["data"].get<std::string>();
    }
    return out;
  }
  int count(const std::string& name, int64_t id) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Recorded& e : events_) {
      if (e.name != name) continue;
      nlohmann::json j = nlohmann::json::parse(e.payload);
      int64_t got = j.is_object() ? j["id"].get<int64_t>() : j.get<int64_t>();
      if (got == id) ++n;
    }
    return n;
  }
  int disconnects(int64_t id) { return count("server-disconnected", id); }
  // Waits until the output of `id` contains `text`.
  bool wait_output(int64_t id, const std::string& text, std::chrono::milliseconds timeout = 15s) {
    return wait_for([&] { return output(id).find(text) != std::string::npos; }, timeout);
  }
  bool wait_disconnect(int64_t id, std::chrono::milliseconds timeout = 15s) {
    return wait_for([&] { return disconnects(id) > 0; }, timeout);
  }
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, 20ms);
    }
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Recorded> events_;
};

// The sink of the whole test program (session threads may outlive a test's objects).
inline RecordingSink& sink() {
  static RecordingSink* recording = new RecordingSink;
  return *recording;
}

// Waits until no session thread runs any more. The limit only stops a hung test: under the
// sanitizers on a loaded machine a closed session's threads have taken over 10 s to go.
inline bool wait_threads_ended(std::chrono::milliseconds timeout = 60s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running_session_threads() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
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
  // Closes the sessions and waits for their threads.
  void end_sessions() {
    for (int64_t id : started_) disconnect_server(id, state_);
    EXPECT_TRUE(wait_threads_ended()) << running_session_threads() << " threads still running";
  }
  // A test whose sink lives in its own body declares one right after the sink: the sessions
  // end before the sink goes, also when an assertion leaves the body early.
  struct EndSessionsHere {
    SessionTest& test;
    ~EndSessionsHere() { test.end_sessions(); }
  };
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
};

}  // namespace skelvane::terminal::test
