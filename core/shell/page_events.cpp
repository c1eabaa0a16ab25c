// Event delivery. Payloads travel as data (message values or script-call arguments), never as
// text spliced into a script, and each one is parsed on its own, so one malformed payload loses
// only itself. Terminal output goes as its text, not as JSON: the module in the web process makes
// the page's payload from it, which spares the page's thread a JSON parse of every byte of a
// flood. Only one batch is in flight at a time: while the page is busy, later events gather into
// the next. The page's terminal output is bounded by the sessions' output flow, not by this
// queue: with a listening page only the page's acknowledgements let a session read on. The byte
// cap below holds only while no document listens (it drops the oldest, whose receipts then
// settle).
#include "shell/page_events.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/event_names.h"
#include "common/json_text.h"
#include "shell/main_loop.h"
#include "shell/page_extension/event_message.h"
#include "shell/shell_script.h"

namespace skelvane::shell {
namespace {

// Held while the page is not ready (loading, or never subscribing); the oldest go first.
constexpr size_t kMaxQueuedBytes = 64u << 20;
constexpr size_t kMaxBatchEvents = 4096;
constexpr size_t kMaxBatchBytes = 4u << 20;

std::string valid_utf8(std::string text) {
  if (json::is_valid_utf8(text)) return text;
  return json::sanitize_utf8(text);
}

// A string's bytes as a byte-string value that owns them (no copy, no UTF-8 check).
GVariant* bytes_value(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_BYTESTRING, owned->data(), owned->size(), TRUE,
      [](void* data) { delete static_cast<std::string*>(data); }, owned);
}

// The batch as the script-call road takes it: the names as one JSON array text, the payloads'
// JSON texts joined by U+0001, which no valid JSON text contains unescaped.
std::pair<std::string, std::string> text_lists(GVariant* batch) {
  std::string names = "[", payloads;
  bool first = true;
  for_each_event(batch, [&](const char* name, bool output, gint64 session, GVariant* body) {
    if (!first) {
      names += ',';
      payloads += '\x01';
    }
    first = false;
    json::append_string(names, name);
    size_t size = 0;
    const char* bytes = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
    std::string_view text(bytes ? bytes : "", size);
    if (output) {
      payloads += EventSink::pty_output_json(session, text);
    } else {
      payloads += text.substr(0, text.empty() ? 0 : text.size() - 1);  // its NUL goes
    }
  });
  names += ']';
  return {std::move(names), std::move(payloads)};
}

}  // namespace

void PageEvents::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  open_output_.clear();  // no output moves ahead of this event
  push_locked(Event{.name = std::string(name), .body = std::move(payload_json), .receipt = {}});
}

void PageEvents::emit_output(int64_t session, std::string text, OutputReceipt receipt) {
  std::lock_guard lock(mutex_);
  // No document listens yet (loading, or a new one after a reload): nobody will acknowledge.
  if (!ready_) receipt.settle();
  if (join_output_locked(session, text, receipt)) return;
  open_output_[session] = next_seq_;
  push_locked(Event{.name = events::kPtyOutput,
                    .body = std::move(text),
                    .output = true,
                    .session = session,
                    .receipt = std::move(receipt)});
}

bool PageEvents::join_output_locked(int64_t session, const std::string& text, OutputReceipt& receipt) {
  auto it = open_output_.find(session);
  if (it == open_output_.end() || queue_.empty() || it->second < queue_.front().seq) return false;
  Event& open = queue_[it->second - queue_.front().seq];
  if (!open.receipt.absorb(receipt)) return false;  // a replaced session's flow is another one
  open.body += text;
  queued_bytes_ += text.size();
  schedule_locked();
  return true;
}

void PageEvents::push_locked(Event event) {
  event.seq = next_seq_++;
  queued_bytes_ += event.name.size() + event.body.size();
  queue_.push_back(std::move(event));
  while (queued_bytes_ > kMaxQueuedBytes && queue_.size() > 1) {
    queued_bytes_ -= queue_.front().name.size() + queue_.front().body.size();
    queue_.pop_front();
  }
  schedule_locked();
}

void PageEvents::set_ready(bool ready) {
  std::lock_guard lock(mutex_);
  ready_ = ready;
  if (!ready) {
    // A batch for the old document no longer blocks the new one, and its output is settled.
    in_flight_ = false;
    ++batch_;
    in_flight_receipts_.clear();
    open_output_.clear();
  }
  schedule_locked();
}

#ifdef SKELVANE_TEST_BUILD
void PageEvents::hold(bool held) {
  std::lock_guard lock(mutex_);
  held_ = held;
  schedule_locked();
}
#endif

void PageEvents::schedule_locked() {
  if (scheduled_ || !ready_ || in_flight_ || held_ || queue_.empty()) return;
  scheduled_ = true;
  post_to_main([this] { drain(); });
}

void PageEvents::drain() {
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE(kEventsFormat));
  uint64_t batch;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    if (!ready_ || in_flight_ || held_ || queue_.empty()) return;
    batch = ++batch_;
    size_t bytes = 0, count = 0;
    while (!queue_.empty() && count < kMaxBatchEvents && bytes < kMaxBatchBytes) {
      Event& event = queue_.front();
      bytes += event.name.size() + event.body.size();
      std::string body = valid_utf8(std::move(event.body));
      if (!event.output) body.push_back('\0');
      g_variant_builder_add(&events, "(sbx@ay)", valid_utf8(std::move(event.name)).c_str(), event.output,
                            static_cast<gint64>(event.session), bytes_value(std::move(body)));
      if (event.receipt.chars()) in_flight_receipts_.push_back(std::move(event.receipt));
      queue_.pop_front();
      ++count;
    }
    queued_bytes_ -= std::min(queued_bytes_, bytes);
    std::erase_if(open_output_,
                  [&](const auto& open) { return queue_.empty() || open.second < queue_.front().seq; });
    in_flight_ = true;
  }
  GVariant* list = g_variant_ref_sink(g_variant_builder_end(&events));
  auto* delivery = new Delivery{this, batch, list};
  if (!shell_.view || !is_own_origin(shell_, webkit_web_view_get_uri(shell_.view))) {
    delivery->finish(false);
    return;
  }
  if (page_module_) {
    WebKitUserMessage* message = webkit_user_message_new(kEventsMessage, list);
    webkit_web_view_send_message_to_page(shell_.view, message, nullptr, &PageEvents::on_page_reply, delivery);
  } else {
    call_delivery_function(delivery);
  }
}

void PageEvents::deliver_by_script_call() { page_module_ = false; }

void PageEvents::call_delivery_function(Delivery* delivery) {
  // WebKit takes only plain values as call arguments, not arrays: the batch goes as two texts.
  auto [names, payloads] = text_lists(delivery->list);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "names", g_variant_new_string(names.c_str()));
  g_variant_builder_add(&args, "{sv}", "payloads", g_variant_new_string(payloads.c_str()));
  std::string body = std::string("return window.") + kDeliverTextFunction + "(names, payloads);";
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(shell_.view, body.c_str(), -1, arguments, nullptr, nullptr,
                                                 nullptr, &PageEvents::on_called, delivery);
  g_variant_unref(arguments);
}

void PageEvents::on_page_reply(GObject* source, GAsyncResult* result, void* data) {
  auto* delivery = static_cast<Delivery*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)) {
    // The web process did not load the module: the batch goes by script call, and so do later
    // ones.
    g_error_free(error);
    std::fprintf(stderr,
                 "skelvane: the web process has no page module; events go to the page by script call\n");
    delivery->events->deliver_by_script_call();
    delivery->events->call_delivery_function(delivery);
    return;
  }
  GVariant* answer = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  bool output_taken =
      answer && g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(answer);
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);  // the document went away: its events are dropped
  delivery->finish(output_taken);
}

void PageEvents::on_called(GObject* source, GAsyncResult* result, void* data) {
  auto* delivery = static_cast<Delivery*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // The delivery function answers whether the document has a terminal output listener.
  bool output_taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);  // the document went away or lacks the shell: events dropped
  delivery->finish(output_taken);
}

void PageEvents::Delivery::finish(bool output_taken) {
  std::unique_ptr<Delivery> self(this);
  g_variant_unref(list);
  events->delivered(batch, output_taken);
}

void PageEvents::delivered(uint64_t batch, bool output_taken) {
  std::lock_guard lock(mutex_);
  if (batch != batch_) return;  // for a document that has gone since
  for (OutputReceipt& receipt : in_flight_receipts_) {
    if (output_taken) receipt.release();  // the page acknowledges what it has parsed
  }
  in_flight_receipts_.clear();  // the rest settles: nobody will acknowledge it
  in_flight_ = false;
  schedule_locked();
}

}  // namespace skelvane::shell
