// The threads of a terminal session: "pty-output" gathers decoded output into events,
// "pty-reader" reads the console, answers password prompts and queues the text, "pty-waiter"
// waits for the child; a fourth, "pty-writer", runs only while typed input waits for the
// child to read it (session_writer.h). The reader and the waiter report the end once, unless
// the page closed the session first. The reader stops reading while the session's output flow
// holds it back, and routes what it reads to the output thread, or into the held text while
// the tab is hidden. None of them takes the session table's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/event_sink.h"
#include "platform/pty.h"
#include "terminal/output_channel.h"
#include "terminal/output_flow.h"
#include "terminal/output_route.h"
#include "terminal/prompt_watch.h"
#include "terminal/terminal_session.h"

namespace skelvane::terminal {

struct SessionThreadsStart {
  int64_t id = 0;
  EventSink* events = nullptr;  // lives for the whole run
  std::shared_ptr<platform::PtyMaster> output;
  std::shared_ptr<SessionWriter> writer;
  std::shared_ptr<platform::PtyChild> child;
  std::shared_ptr<std::atomic<bool>> closed;
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<OutputChannel> channel;  // from the route to the output thread
  std::shared_ptr<OutputRoute> route;
  std::vector<StoredPassword> passwords;  // each answered only where its account asks
};

// Starts the output, reader and waiter threads, detached, in this order. A thread that cannot
// be started ends the program.
void start_session_threads(SessionThreadsStart start);

// Starts `body` on a detached thread named `name`, counted in running_session_threads(). A
// thread that cannot be started ends the program.
void start_session_thread(const char* name, std::function<void()> body);

// How many session threads are running right now (they end on their own).
int running_session_threads();

}  // namespace skelvane::terminal
