#include "terminal/session_threads.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "common/event_names.h"
#include "platform/memory_policy.h"
#include "terminal/output_channel.h"
#include "terminal/prompt_watch.h"
#include "terminal/reader_priority.h"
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

// What a session's reader threads share: normally one thread reads for the whole session; when
// its tab is shown after its reader was lowered (reader_priority.h), a new one takes over. One
// read, with what it leads to, is one turn, taken under `turn`, so two threads never read at
// once and what is read is routed in the order it was read.
struct Reader {
  explicit Reader(SessionThreadsStart s) : start(std::move(s)), prompts(std::move(start.passwords)) {
    start.passwords.clear();
  }
  SessionThreadsStart start;
  PromptWatcher prompts;
  Utf8Stream utf8;
  std::mutex turn;
  bool ended = false;  // under `turn`
};

// Reads one turn; false once this thread is done: the output ended, or a later reader has
// taken over.
bool read_turn(Reader& r, uint64_t generation, char* buffer, size_t size) {
  bool room = r.start.flow->wait_for_room();  // a closed session stops at once, also while held back
  std::lock_guard lock(r.turn);
  if (r.ended || !r.start.priority->current(generation)) return false;
  size_t n = room ? r.start.output->read(buffer, size) : 0;
  if (n == 0) {
    r.ended = true;
    r.start.route->send(r.utf8.finish());
    r.start.route->finish();
    r.start.priority->close();
    report_end(*r.start.events, *r.start.closed, r.start.id);
    return false;
  }
  std::string text = r.utf8.decode(std::string_view(buffer, n));
  if (r.prompts.pending()) {
    if (std::optional<std::string> password = r.prompts.feed(text, [&] { return r.start.output->mode(); })) {
      try {
        r.start.writer->write(*password + "\n");
      } catch (const std::exception&) {
        // The password counts as used; the page sees ssh ask again.
      }
    }
  }
  r.start.route->send(std::move(text));
  return r.start.priority->keep_reading(generation);
}

void reader_thread(std::shared_ptr<Reader> reader, uint64_t generation) {
  char buffer[kReadSize];
  while (read_turn(*reader, generation, buffer, sizeof buffer)) {
  }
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

void start_reader(const std::shared_ptr<Reader>& reader, uint64_t generation) {
  start_thread("pty-reader", [reader, generation] { reader_thread(reader, generation); });
}

}  // namespace

void start_session_threads(SessionThreadsStart start) {
  std::shared_ptr<OutputChannel> channel = start.channel;
  EventSink& events = *start.events;
  int64_t id = start.id;
  std::shared_ptr<platform::PtyChild> child = std::move(start.child);
  std::shared_ptr<std::atomic<bool>> closed = start.closed;
  std::shared_ptr<ReaderPriority> priority = start.priority;
  start_thread("pty-output",
               [channel, flow = start.flow, &events, id] { output_thread(channel, flow, events, id); });
  auto reader = std::make_shared<Reader>(std::move(start));
  // A later reader is started from the thread that shows the tab, at that thread's priority.
  priority->set_start([weak = std::weak_ptr<Reader>(reader)](uint64_t generation) {
    if (std::shared_ptr<Reader> r = weak.lock()) start_reader(r, generation);
  });
  start_reader(reader, priority->generation());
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
