// A request is the text JSON.stringify(name) + "\n" + JSON.stringify(args): the arguments reach
// the dispatcher exactly as the page wrote them, as they do from skelvane-console. Every request
// is answered once with an envelope the injected script turns into resolve or reject; WebKit's
// own error reply would reach the page as an Error object, so it is never used.
#include "shell/page_bridge.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "common/json_text.h"
#include "config/page_grant.h"
#include "shell/main_loop.h"
#include "shell/shell_operations.h"
#include "shell/shell_script.h"
#include "startup/startup.h"

namespace skelvane::shell {
namespace {

std::string envelope(bool ok, const std::string& json) {
  std::string out = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
  out += json;
  out += '}';
  if (!json::is_valid_utf8(out)) {
    out = json::sanitize_utf8(out);
  }
  return out;
}

// Owns a ref on WebKit's reply and on the script context it answers in; both are only touched
// on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  void finish(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

class PageReplyChannel final : public bridge::ReplyChannel {
public:
  PageReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context)
      : pending_{webkit_script_message_reply_ref(reply), static_cast<JSCContext*>(g_object_ref(context))} {}
  ~PageReplyChannel() override {
    // Reply sends before dropping its channel; this only guards a channel dropped on its own.
    if (pending_.reply) send(false, "\"receiving on a closed channel\"");
  }
  void send(bool ok, std::string json) override {
    if (!pending_.reply) return;
    PendingReply pending = pending_;
    pending_.reply = nullptr;
    std::string text = envelope(ok, json);
    if (on_main_thread()) {
      pending.finish(text);
    } else {
      post_to_main([pending, text = std::move(text)]() mutable { pending.finish(text); });
    }
  }

private:
  PendingReply pending_;
};

void serve_request(Shell& shell, std::string_view text, bridge::Reply reply) {
  size_t newline = text.find('\n');
  std::string name;
  try {
    nlohmann::json parsed = nlohmann::json::parse(text.substr(0, newline));
    if (!parsed.is_string()) throw std::runtime_error("not a string");
    name = parsed.get<std::string>();
  } catch (const std::exception&) {
    reply.error("malformed request");
    return;
  }
  std::string_view args = newline == std::string_view::npos ? "{}" : text.substr(newline + 1);
  if (name.starts_with(config::kShellOperationPrefix)) {
    std::string operation = name.substr(config::kShellOperationPrefix.size());
    run_shell_operation(shell, operation, args, std::move(reply));
    return;
  }
  if (!bridge::invoke_handler(shell.state->context, name, args, reply)) {
    reply.error(bridge::not_found_text(name));
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  try {
    bridge::Reply answer(std::make_unique<PageReplyChannel>(reply, jsc_value_get_context(value)));
    // The message handler is reachable from whatever document the view shows and the signal
    // names no sender: answer only while the view shows our own page.
    if (!shell.view || !is_own_origin(shell, webkit_web_view_get_uri(shell.view))) {
      answer.error("request refused: not from the program's own page");
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      answer.error("malformed request");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string request(text ? text : "");
    g_free(text);
    serve_request(shell, request, std::move(answer));
  } catch (...) {
    // The Reply's destructor has answered already; nothing may unwind into WebKit.
  }
  return TRUE;
}

}  // namespace

void connect_page_bridge(Shell& shell, WebKitUserContentManager* manager) {
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler, nullptr);
}

}  // namespace skelvane::shell
