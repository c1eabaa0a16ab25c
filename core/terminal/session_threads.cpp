#include "terminal/session_threads.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "common/event_names.h"
#include "platform/memory_policy.h"
#include "terminal/output_channel.h"
#include "terminal/prompt_watch.h"
#include "terminal/utf8_stream.h"

namespace skelvane::terminal {
namespace {

constexpr size_t kReadSize = 4096;
constexpr std::chrono::milliseconds kOutputWait{16};
// A flood: this much output sent, then this many waits (about a quarter of a second) without
// any. A reader held back by the page pauses for less than that as a rule, so a flood in a
// shown tab is not cut into pieces that each fault their memory in again.
constexpr size_t kFloodBytes = 1 << 20;
constexpr int kQuietWaits = 16;

std::atomic<int> g_running{0};

// The texts one after the other; each text's memory is let go once it has been copied, so a
// large batch is never held twice.
std::string joined(std::vector<std::string>& texts) {
  if (texts.size() == 1) return std::move(texts.front());
  size_t size = 0;
  for (const std::string& text : texts) size += text.size();
  std::string out;
  out.reserve(size);
  for (std::string& text : texts) {
    out.append(text);
    std::string().swap(text);
  }
  return out;
}

void report_end(EventSink& events, std::atomic<bool>& closed, int64_t id) {
  if (!closed.exchange(true)) events.emit(events::kServerDisconnected, std::to_string(id));
}

// Nothing of a batch stays with the thread once it is sent, and the allocator is handed back
// what the batches took once the output has gone quiet after a flood, and at the session's end
// (by then the page's closing has let go of a hidden tab's held text too): an idle session
// holds no memory of the flood before.
void output_thread(std::shared_ptr<OutputChannel> channel, std::shared_ptr<OutputFlow> flow,
                   EventSink& events, int64_t id) {
  std::vector<std::string> texts;
  size_t flood_bytes = 0;  // sent since the memory was last handed back
  int quiet_waits = 0;
  bool more = true;
  while (more) {
    uint64_t chars = 0;
    more = channel->receive(texts, chars, kOutputWait);
    if (texts.empty()) {
      if (quiet_waits < kQuietWaits && ++quiet_waits == kQuietWaits && flood_bytes >= kFloodBytes) {
        platform::return_freed_memory_to_system();
        flood_bytes = 0;
      }
      continue;
    }
    quiet_waits = 0;
    std::string text = joined(texts);
    texts.clear();
    flood_bytes += text.size();
    events.emit_output(id, std::move(text), OutputReceipt(flow, chars));
  }
  channel->close_receiver();
  platform::return_freed_memory_to_system();
}

void reader_thread(SessionThreadsStart& start) {
  PromptWatcher prompts(std::move(start.passwords));
  start.passwords.clear();
  Utf8Stream utf8;
  char buffer[kReadSize];
  auto mode = [&] { return start.output->mode(); };
  // A closed session stops at once, also while its reader is held back.
  while (start.flow->wait_for_room()) {
    size_t n = start.output->read(buffer, sizeof buffer);
    if (n == 0) break;
    std::string text = utf8.decode(std::string_view(buffer, n));
    if (prompts.pending()) {
      if (std::optional<std::string> password = prompts.feed(text, mode)) {
        try {
          start.writer->write(*password + "\n");
        } catch (const std::exception&) {
          // The password counts as used; the page sees ssh ask again.
        }
      }
    }
    start.route->send(std::move(text));
  }
  start.route->send(utf8.finish());
  start.route->finish();
  report_end(*start.events, *start.closed, start.id);
}

// Runs `body` on a detached thread named `name`; counted in running_session_threads() until
// everything the body held is released.
template <typename Body>
void start_thread(const char* name, Body body) {
  g_running.fetch_add(1);
  try {
    std::thread([name, body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name);
      try {
        Body owned = std::move(body);
        owned();
      } catch (...) {
        // A session thread reports only through events; an unexpected failure ends it.
      }
      g_running.fetch_sub(1);
    }).detach();
  } catch (const std::exception&) {
    std::abort();
  }
}

}  // namespace

void start_session_threads(SessionThreadsStart start) {
  std::shared_ptr<OutputChannel> channel = start.channel;
  EventSink& events = *start.events;
  int64_t id = start.id;
  std::shared_ptr<platform::PtyChild> child = std::move(start.child);
  std::shared_ptr<std::atomic<bool>> closed = start.closed;
  start_thread("pty-output",
               [channel, flow = start.flow, &events, id] { output_thread(channel, flow, events, id); });
  start_thread("pty-reader", [start = std::move(start)]() mutable { reader_thread(start); });
  start_thread("pty-waiter", [child = std::move(child), closed = std::move(closed), &events, id] {
    child->wait();
    report_end(events, *closed, id);
  });
}

void start_session_thread(const char* name, std::function<void()> body) {
  start_thread(name, std::move(body));
}

int running_session_threads() { return g_running.load(); }

}  // namespace skelvane::terminal
