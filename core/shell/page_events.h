// The shell's event sink: events from any thread go through one ordered queue, drained on the
// GTK main thread and handed to the page in batches of one script call each.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "common/event_sink.h"
#include "shell/shell_state.h"

typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace skelvane::shell {

class PageEvents final : public EventSink {
public:
  explicit PageEvents(Shell& shell) : shell_(shell) {}
  void emit(std::string_view name, std::string payload_json) override;
  // Main thread. A new document starts not ready; it says when its listeners are installed.
  void set_ready(bool ready);

private:
  struct Event {
    std::string name;
    std::string payload;
  };
  void schedule_locked();
  void drain();
  void delivered();
  static void on_delivered(GObject* source, GAsyncResult* result, void* self);

  Shell& shell_;
  std::mutex mutex_;
  std::deque<Event> queue_;
  size_t queued_bytes_ = 0;
  bool ready_ = false;      // the document's listeners are in place
  bool scheduled_ = false;  // a drain is posted to the main loop
  bool in_flight_ = false;  // a batch is being delivered; the next waits for it
};

}  // namespace skelvane::shell
