// The shell's event sink: events from any thread go through one ordered queue, drained on the
// GTK main thread and handed to the page in batches, each one message to the program's module in
// the web process (one script call where the module is missing). Terminal output
// keeps its receipt until the page has it: a page that listens for it acknowledges it by
// command; output that no listening page receives is settled here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_sink.h"
#include "shell/shell_state.h"

typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _GVariant GVariant;

namespace skelvane::shell {

class PageEvents final : public EventSink {
public:
  explicit PageEvents(Shell& shell) : shell_(shell) {}
  void emit(std::string_view name, std::string payload_json) override;
  void emit_output(int64_t session, std::string text, OutputReceipt receipt) override;
  // Main thread. A new document starts not ready; it says when its listeners are installed.
  void set_ready(bool ready);
  // Main thread. Batches go by script call from now on: the module in the web process is missing.
  void deliver_by_script_call();
#ifdef SKELVANE_TEST_BUILD
  // Main thread, test builds: while held, events gather as they do behind a batch in flight, so
  // a test can have a command's reply reach the page before events queued with it.
  void hold(bool held);
#endif

private:
  struct Event {
    std::string name;
    std::string body;     // a JSON text, or for terminal output its text (valid UTF-8)
    bool output = false;  // "pty-output" of `session`, whose text the web process makes the data of
    int64_t session = 0;
    OutputReceipt receipt;
    uint64_t seq = 0;  // consecutive in the queue
  };
  void push_locked(Event event);
  bool join_output_locked(int64_t session, const std::string& text, OutputReceipt& receipt);
  void schedule_locked();
  void drain();
  struct Delivery {
    PageEvents* events;
    uint64_t batch;
    GVariant* list;                  // kEventsFormat (page_extension/event_message.h)
    void finish(bool output_taken);  // deletes the delivery
  };
  void call_delivery_function(Delivery* delivery);
  void delivered(uint64_t batch, bool output_taken);
  static void on_page_reply(GObject* source, GAsyncResult* result, void* delivery);
  static void on_called(GObject* source, GAsyncResult* result, void* delivery);

  Shell& shell_;
  std::mutex mutex_;
  std::deque<Event> queue_;
  size_t queued_bytes_ = 0;
  uint64_t next_seq_ = 0;
  // Per session, its output event still waiting in the queue, which later output joins (while
  // no other event has been queued after it): under load one event carries all of it.
  std::map<int64_t, uint64_t> open_output_;
  bool ready_ = false;      // the document's listeners are in place
  bool scheduled_ = false;  // a drain is posted to the main loop
  bool in_flight_ = false;  // a batch is being delivered; the next waits for it
  uint64_t batch_ = 0;      // the batch in flight; a new document makes older ones stale
  std::vector<OutputReceipt> in_flight_receipts_;
  bool page_module_ = true;  // batches go to the program's module in the web process (main thread)
  bool held_ = false;        // test builds: hold() keeps the queue
};

}  // namespace skelvane::shell
