// Event delivery. Payloads travel as data (message or script-call arguments), never as text spliced into
// a script, and each one is parsed on its own, so one malformed payload loses only itself. Only
// one batch is in flight at a time: while the page is busy, later events gather into the next.
// The page's terminal output is bounded by the sessions' output flow, not by this queue: with a
// listening page only the page's acknowledgements let a session read on. The byte cap below
// holds only while no document listens (it drops the oldest, whose receipts then settle).
#include "shell/page_events.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/event_names.h"
#include "common/json_text.h"
#include "shell/main_loop.h"
#include "shell/shell_script.h"
#include "terminal/pty_output_json.h"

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

}  // namespace

void PageEvents::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  open_output_.clear();  // no output moves ahead of this event
  push_locked(Event{std::string(name), std::move(payload_json), {}});
}

void PageEvents::emit_output(int64_t session, std::string payload_json, OutputReceipt receipt) {
  std::lock_guard lock(mutex_);
  // No document listens yet (loading, or a new one after a reload): nobody will acknowledge.
  if (!ready_) receipt.settle();
  if (join_output_locked(session, payload_json, receipt)) return;
  open_output_[session] = next_seq_;
  push_locked(Event{events::kPtyOutput, std::move(payload_json), std::move(receipt)});
}

bool PageEvents::join_output_locked(int64_t session, const std::string& payload, OutputReceipt& receipt) {
  auto it = open_output_.find(session);
  if (it == open_output_.end() || queue_.empty() || it->second < queue_.front().seq) return false;
  Event& open = queue_[it->second - queue_.front().seq];
  if (!open.receipt.absorb(receipt)) return false;  // a replaced session's flow is another one
  size_t before = open.payload.size();
  terminal::append_pty_output_payload(open.payload, payload);
  queued_bytes_ += open.payload.size() - before;
  schedule_locked();
  return true;
}

void PageEvents::push_locked(Event event) {
  event.seq = next_seq_++;
  queued_bytes_ += event.name.size() + event.payload.size();
  queue_.push_back(std::move(event));
  while (queued_bytes_ > kMaxQueuedBytes && queue_.size() > 1) {
    queued_bytes_ -= queue_.front().name.size() + queue_.front().payload.size();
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
  std::vector<std::string> names, payloads;
  uint64_t batch;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    if (!ready_ || in_flight_ || held_ || queue_.empty()) return;
    batch = ++batch_;
    size_t bytes = 0;
    while (!queue_.empty() && names.size() < kMaxBatchEvents && bytes < kMaxBatchBytes) {
      Event& event = queue_.front();
      bytes += event.name.size() + event.payload.size();
      names.push_back(valid_utf8(std::move(event.name)));
      payloads.push_back(valid_utf8(std::move(event.payload)));
      if (event.receipt.chars()) in_flight_receipts_.push_back(std::move(event.receipt));
      queue_.pop_front();
    }
    queued_bytes_ -= std::min(queued_bytes_, bytes);
    std::erase_if(open_output_,
                  [&](const auto& open) { return queue_.empty() || open.second < queue_.front().seq; });
    in_flight_ = true;
  }
  if (!shell_.view || !is_own_origin(shell_, webkit_web_view_get_uri(shell_.view))) {
    delivered(batch, false);
    return;
  }
  // WebKit takes only plain values as call arguments, not arrays: names go as one JSON array
  // text, payloads joined by U+0001, which no valid JSON text contains unescaped.
  std::string name_list = "[", payload_list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) {
      name_list += ',';
      payload_list += '\x01';
    }
    json::append_string(name_list, names[i]);
    payload_list += payloads[i];
  }
  name_list += ']';
  GVariant* lists = g_variant_new("(ss)", name_list.c_str(), payload_list.c_str());
  auto* delivery = new Delivery{this, batch, lists};
  g_variant_ref_sink(lists);
  if (page_module_) {
    WebKitUserMessage* message = webkit_user_message_new(kEventsMessage, lists);
    webkit_web_view_send_message_to_page(shell_.view, message, nullptr, &PageEvents::on_page_reply, delivery);
  } else {
    call_delivery_function(delivery);
  }
}

void PageEvents::deliver_by_script_call() { page_module_ = false; }

void PageEvents::call_delivery_function(Delivery* delivery) {
  const char* names = nullptr;
  const char* payloads = nullptr;
  g_variant_get(delivery->lists, "(&s&s)", &names, &payloads);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "names", g_variant_new_string(names));
  g_variant_builder_add(&args, "{sv}", "payloads", g_variant_new_string(payloads));
  std::string body = std::string("return window.") + kDeliverFunction + "(names, payloads);";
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
  g_variant_unref(lists);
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
