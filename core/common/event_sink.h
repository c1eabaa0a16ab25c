// The one way out of the core: events for the page. Any thread may emit; the GTK shell queues
// them to the main loop, skelvane-console prints them, tests record them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/event_names.h"
#include "common/json_text.h"
#include "common/output_receipt.h"

namespace skelvane {

class EventSink {
public:
  virtual ~EventSink() = default;
  // Sends one event to every window. `payload_json` is a complete JSON text. A failed emit is dropped.
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // Sends one "pty-output" event of terminal session `session` with `text` (valid UTF-8) as its
  // data; a sink that sends JSON writes pty_output_json(). A sink that keeps the receipt past this
  // call owes its settling (or its release to a receiver that acknowledges); by default it
  // settles on return.
  virtual void emit_output(int64_t session, std::string text, OutputReceipt receipt) {
    emit(events::kPtyOutput, pty_output_json(session, text));
    receipt.settle();
  }

  // The "pty-output" payload as a JSON text: {"id":..,"data":..}.
  static std::string pty_output_json(int64_t session, std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 32);
    out.append("{\"id\":").append(std::to_string(session)).append(",\"data\":");
    json::append_string(out, text);
    out.push_back('}');
    return out;
  }
};

// An event sink that drops everything (for commands run where nobody listens).
class NullEventSink final : public EventSink {
public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace skelvane
