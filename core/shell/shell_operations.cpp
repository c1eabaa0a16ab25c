// Built-in operations. Only what the page uses is carried out; a granted operation this shell
// does not offer is answered with an error, an operation outside the grant with a refusal.
#include "shell/shell_operations.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "common/error.h"
#include "common/json_text.h"
#include "config/app_context.h"
#include "config/page_grant.h"
#include "platform/opener.h"
#include "shell/dialogs.h"
#include "shell/page_events.h"

namespace skelvane::shell {
namespace {

using nlohmann::json;

std::string window_label(const Shell& shell) { return shell.config->windows.front().label; }

std::string size_json(int width, int height, int scale) {
  return json{{"width", width * scale}, {"height", height * scale}}.dump();
}

void open_url(Shell& shell, const json& args, bridge::Reply& reply) {
  std::string url = args.value("url", "");
  if (!config::opener_scope_allows(url)) {
    reply.error("address not allowed by the opener's scope: " + url);
    return;
  }
#ifdef SKELVANE_TEST_BUILD
  if (shell.automation) {
    shell.opened_urls.push_back(url);
    reply.null();
    return;
  }
#else
  (void)shell;
#endif
  platform::open_uri(url);  // throws Error with the system's text
  reply.null();
}

#ifdef SKELVANE_TEST_BUILD
// Test builds only: emits `count` events from a worker thread, as the session threads do.
void emit_from_thread(Shell& shell, const json& args, bridge::Reply& reply) {
  std::string name = args.value("event", "test-event");
  int count = args.value("count", 1);
  std::thread([events = shell.events, name, count] {
    for (int i = 0; i < count; ++i) {
      events->emit(name, json{{"seq", i}, {"thread", "worker"}}.dump());
    }
  }).detach();
  reply.null();
}
#endif

// Operations that answer at once; false when `operation` is none of them.
bool run_simple(Shell& shell, const std::string& operation, const json& args, bridge::Reply& reply) {
  GtkWindow* window = GTK_WINDOW(shell.window);
  int scale = gtk_widget_get_scale_factor(shell.window);
  if (operation == "event|listen") {
    shell.events->set_ready(true);
    reply.null();
  } else if (operation == "event|unlisten") {
    reply.null();
  } else if (operation == "app|name") {
    reply.text(shell.config->product_name);
  } else if (operation == "app|version") {
    reply.text(shell.config->version);
  } else if (operation == "app|identifier") {
    reply.text(shell.config->identifier);
  } else if (operation == "window|title") {
    const char* title = gtk_window_get_title(window);
    reply.text(title ? title : "");
  } else if (operation == "window|is_focused") {
    reply.value_json(gtk_window_is_active(window) ? "true" : "false");
  } else if (operation == "window|is_maximized") {
    reply.value_json(gtk_window_is_maximized(window) ? "true" : "false");
  } else if (operation == "window|is_visible") {
    reply.value_json(gtk_widget_get_visible(shell.window) ? "true" : "false");
  } else if (operation == "window|is_resizable") {
    reply.value_json(gtk_window_get_resizable(window) ? "true" : "false");
  } else if (operation == "window|is_decorated") {
    reply.value_json(gtk_window_get_decorated(window) ? "true" : "false");
  } else if (operation == "window|scale_factor") {
    reply.value_json(std::to_string(scale));
  } else if (operation == "window|inner_size") {
    reply.value_json(size_json(gtk_widget_get_allocated_width(GTK_WIDGET(shell.view)),
                               gtk_widget_get_allocated_height(GTK_WIDGET(shell.view)), scale));
  } else if (operation == "window|outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    reply.value_json(size_json(width, height, scale));
  } else if (operation == "opener|open_url") {
    open_url(shell, args, reply);
#ifdef SKELVANE_TEST_BUILD
  } else if (operation == "test|emit_from_thread") {
    emit_from_thread(shell, args, reply);
  } else if (operation == "test|take_opened_urls") {
    reply.value_json(json(std::exchange(shell.opened_urls, {})).dump());
  } else if (operation == "test|take_context_menus") {
    reply.value_json(json(std::exchange(shell.context_menus, {})).dump());
#endif
  } else {
    return false;
  }
  return true;
}

bool granted(const Shell& shell, const std::string& operation) {
#ifdef SKELVANE_TEST_BUILD
  if (operation.starts_with("test|")) return shell.automation;
#endif
  return config::shell_operation_granted(window_label(shell), operation);
}

}  // namespace

void run_shell_operation(Shell& shell, const std::string& operation, std::string_view args_json,
                         bridge::Reply reply) {
  if (!granted(shell, operation)) {
    reply.error("shell operation " + operation + " is not allowed for this page");
    return;
  }
  json args;
  try {
    args = json::parse(args_json);
    if (!args.is_object()) args = json::object();
  } catch (const json::exception&) {
    reply.error("invalid arguments for shell operation " + operation);
    return;
  }
  try {
    if (run_simple(shell, operation, args, reply)) return;
    if (operation == "dialog|open" || operation == "dialog|save" || operation == "dialog|message") {
      run_dialog(shell, operation, args_json, std::move(reply));
      return;
    }
    reply.error("shell operation " + operation + " is not available on this platform");
  } catch (const std::exception& e) {
    if (reply.pending()) reply.error(e.what());
  }
}

}  // namespace skelvane::shell
