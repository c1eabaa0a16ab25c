// The program's module in WebKit's web process: it hands event batches from the native side
// to the page's delivery function. A batch comes as a WebKit user message, whose two strings
// reach the page as they are; the script-call road instead turns every argument into a
// script value in the window's process and serialises it again, which under a terminal flood
// cost more than the page's own work. Only a document of the program's own origin, given at
// start-up, is ever called.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "shell/page_extension/event_message.h"

namespace {

std::string g_origin;  // "skelvane://localhost"

bool is_own_document(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  return uri && std::strncmp(uri, g_origin.c_str(), g_origin.size()) == 0 && uri[g_origin.size()] == '/';
}

// Calls the page's delivery function with the batch; true when the page has a terminal output
// listener (which then acknowledges what it parses).
bool deliver(WebKitWebPage* page, GVariant* batch) {
  // Deprecated without a replacement in WebKitGTK 2.50; a page of one origin has its main frame
  // in this process.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!frame || !is_own_document(frame)) return false;
  const char* names = nullptr;
  const char* payloads = nullptr;
  g_variant_get(batch, "(&s&s)", &names, &payloads);
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* function = jsc_context_get_value(context, skelvane::shell::kDeliverFunction);
  bool taken = false;
  if (jsc_value_is_function(function)) {
    JSCValue* result =
        jsc_value_function_call(function, G_TYPE_STRING, names, G_TYPE_STRING, payloads, G_TYPE_NONE);
    taken = jsc_value_is_boolean(result) && jsc_value_to_boolean(result);
    g_object_unref(result);
  }
  jsc_context_clear_exception(context);
  g_object_unref(function);
  g_object_unref(context);
  return taken;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), skelvane::shell::kEventsMessage) != 0) return FALSE;
  GVariant* batch = webkit_user_message_get_parameters(message);
  bool taken = batch && g_variant_is_of_type(batch, G_VARIANT_TYPE("(ss)")) && deliver(page, batch);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(skelvane::shell::kEventsMessage, g_variant_new_boolean(taken)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* origin = const_cast<GVariant*>(data);
  if (!origin || !g_variant_is_of_type(origin, G_VARIANT_TYPE_STRING)) return;  // never calls a page
  g_origin = g_variant_get_string(origin, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
