// The program's module in WebKit's web process: it hands event batches from the native side
// to the page's delivery function. A batch comes as a WebKit user message, whose two strings
// reach the page as they are; the script-call road instead turns every argument into a
// script value in the window's process and serialises it again, which under a terminal flood
// cost more than the page's own work. Only a document of the program's own origin, given at
// start-up, is ever called. It also tags context menus that open in a terminal.
#include <sys/prctl.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "shell/page_extension/context_menu_tag.h"
#include "shell/page_extension/event_message.h"

namespace {

std::string g_origin;  // "skelvane://localhost"

bool is_own_document(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  return uri && std::strncmp(uri, g_origin.c_str(), g_origin.size()) == 0 && uri[g_origin.size()] == '/';
}

// The payload of one event: {id, data} made from a terminal output's text, or the script value
// of an ordinary event's JSON text (undefined when it is not valid JSON, which the page drops).
JSCValue* payload_value(JSCContext* context, bool output, gint64 session, GVariant* body) {
  if (output) {
    GBytes* bytes = g_variant_get_data_as_bytes(body);
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* id = jsc_value_new_number(context, static_cast<double>(session));
    JSCValue* data = jsc_value_new_string_from_bytes(context, bytes);
    jsc_value_object_set_property(object, "id", id);
    jsc_value_object_set_property(object, "data", data);
    g_object_unref(id);
    g_object_unref(data);
    g_bytes_unref(bytes);
    return object;
  }
  size_t size = 0;
  const char* json = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
  JSCValue* value = nullptr;
  if (size > 0 && json[size - 1] == '\0') value = jsc_value_new_from_json(context, json);
  jsc_context_clear_exception(context);
  return value ? value : jsc_value_new_undefined(context);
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
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* function = jsc_context_get_value(context, skelvane::shell::kDeliverFunction);
  bool taken = false;
  if (jsc_value_is_function(function)) {
    GPtrArray* names = g_ptr_array_new_with_free_func(g_object_unref);
    GPtrArray* payloads = g_ptr_array_new_with_free_func(g_object_unref);
    skelvane::shell::for_each_event(
        batch, [&](const char* name, bool output, gint64 session, GVariant* body) {
          g_ptr_array_add(names, jsc_value_new_string(context, name));
          g_ptr_array_add(payloads, payload_value(context, output, session, body));
        });
    JSCValue* args[] = {jsc_value_new_array_from_garray(context, names),
                        jsc_value_new_array_from_garray(context, payloads)};
    g_ptr_array_unref(names);
    g_ptr_array_unref(payloads);
    JSCValue* result = jsc_value_function_callv(function, 2, args);
    taken = jsc_value_is_boolean(result) && jsc_value_to_boolean(result);
    g_object_unref(result);
    g_object_unref(args[0]);
    g_object_unref(args[1]);
  }
  jsc_context_clear_exception(context);
  g_object_unref(function);
  g_object_unref(context);
  return taken;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), skelvane::shell::kEventsMessage) != 0) return FALSE;
  GVariant* batch = webkit_user_message_get_parameters(message);
  bool taken = batch && g_variant_is_of_type(batch, G_VARIANT_TYPE(skelvane::shell::kEventsFormat)) &&
               deliver(page, batch);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(skelvane::shell::kEventsMessage, g_variant_new_boolean(taken)));
  return TRUE;
}

// The text of a string property of a script object; empty when it has none.
std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}

// The terminal emulator (xterm.js) takes its keys through a hidden text area, which its
// right-click handler moves under the pointer and fills with the terminal's selection; that
// text area is what a right-click in a terminal hits.
constexpr const char* kTerminalInputClass = "xterm-helper-textarea";

bool is_terminal_input(JSCValue* node) {
  if (!jsc_value_is_object(node) || string_property(node, "tagName") != "TEXTAREA") return false;
  std::string classes = " " + string_property(node, "className") + " ";
  return classes.find(std::string(" ") + kTerminalInputClass + " ") != std::string::npos;
}

gboolean on_context_menu(WebKitWebPage* page, WebKitContextMenu* menu, WebKitWebHitTestResult* hit,
                         gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!frame || !is_own_document(frame)) return FALSE;
  JSCValue* node = webkit_web_hit_test_result_get_js_node(hit, nullptr);
  if (!node) return FALSE;
  if (is_terminal_input(node)) {
    gboolean selection = string_property(node, "value").empty() ? FALSE : TRUE;
    webkit_context_menu_set_user_data(
        menu, g_variant_new(skelvane::shell::kMenuTagFormat, skelvane::shell::kTerminalInput, selection));
  }
  g_object_unref(node);
  return FALSE;  // the entries are the window process's to choose (shell/context_menu.cpp)
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  g_signal_connect(page, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  // The page holds the passwords of the records it shows and connects with: this process must
  // not be dumpable either (its core-file limit of 0 comes from the window's process).
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  auto* origin = const_cast<GVariant*>(data);
  if (!origin || !g_variant_is_of_type(origin, G_VARIANT_TYPE_STRING)) return;  // never calls a page
  g_origin = g_variant_get_string(origin, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
