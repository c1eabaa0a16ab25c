// Event delivery. Payloads travel as data (script-call arguments), never as text spliced into
// a script, and each one is parsed on its own, so one malformed payload loses only itself. Only
// one batch is in flight at a time: while the page is busy, later events gather into the next.
#include "shell/page_events.h"

#include <webkit2/webkit2.h>

#include <vector>

#include "common/json_text.h"
#include "shell/main_loop.h"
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

}  // namespace

void PageEvents::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  queued_bytes_ += name.size() + payload_json.size();
  queue_.push_back(Event{std::string(name), std::move(payload_json)});
  while (queued_bytes_ > kMaxQueuedBytes && queue_.size() > 1) {
    queued_bytes_ -= queue_.front().name.size() + queue_.front().payload.size();
    queue_.pop_front();
  }
  schedule_locked();
}

void PageEvents::set_ready(bool ready) {
  std::lock_guard lock(mutex_);
  ready_ = ready;
  if (!ready) in_flight_ = false;  // a batch for the old document no longer blocks the new one
  schedule_locked();
}

void PageEvents::schedule_locked() {
  if (scheduled_ || !ready_ || in_flight_ || queue_.empty()) return;
  scheduled_ = true;
  post_to_main([this] { drain(); });
}

void PageEvents::drain() {
  std::vector<std::string> names, payloads;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    if (!ready_ || in_flight_ || queue_.empty()) return;
    size_t bytes = 0;
    while (!queue_.empty() && names.size() < kMaxBatchEvents && bytes < kMaxBatchBytes) {
      Event& event = queue_.front();
      bytes += event.name.size() + event.payload.size();
      names.push_back(valid_utf8(std::move(event.name)));
      payloads.push_back(valid_utf8(std::move(event.payload)));
      queue_.pop_front();
    }
    queued_bytes_ -= std::min(queued_bytes_, bytes);
    in_flight_ = true;
  }
  if (!shell_.view || !is_own_origin(shell_, webkit_web_view_get_uri(shell_.view))) {
    delivered();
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
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "names", g_variant_new_string(name_list.c_str()));
  g_variant_builder_add(&args, "{sv}", "payloads", g_variant_new_string(payload_list.c_str()));
  std::string body = std::string("window.") + kDeliverFunction + "(names, payloads);";
  webkit_web_view_call_async_javascript_function(shell_.view, body.c_str(), -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, &PageEvents::on_delivered, this);
}

void PageEvents::on_delivered(GObject* source, GAsyncResult* result, void* self) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);  // the document went away or lacks the shell: events dropped
  static_cast<PageEvents*>(self)->delivered();
}

void PageEvents::delivered() {
  std::lock_guard lock(mutex_);
  in_flight_ = false;
  schedule_locked();
}

}  // namespace skelvane::shell
