// Built-in operations. Only what the page uses is carried out; a granted operation this shell
// does not offer is answered with an error, an operation outside the grant with a refusal.
#include "shell/shell_operations.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "config/app_context.h"
#include "config/page_grant.h"
#include "platform/opener.h"
#include "shell/dialogs.h"
#include "shell/page_events.h"

namespace skelvane::shell {
namespace {

using nlohmann::json;

std::string window_label(const Shell& shell) { return shell.config->windows.front().label; }

// Window sizes go to the page in device pixels.
GtkWindow* window_of(const Shell& shell) { return GTK_WINDOW(shell.window); }
int scale_of(const Shell& shell) { return gtk_widget_get_scale_factor(shell.window); }
std::string size_json(int width, int height, int scale) {
  return json{{"width", width * scale}, {"height", height * scale}}.dump();
}
void reply_bool(bridge::Reply& reply, bool value) { reply.value_json(value ? "true" : "false"); }

void app_identifier(Shell& shell, const json&, bridge::Reply& reply) { reply.text(shell.config->identifier); }
void app_name(Shell& shell, const json&, bridge::Reply& reply) { reply.text(shell.config->product_name); }
void app_version(Shell& shell, const json&, bridge::Reply& reply) { reply.text(shell.config->version); }

// The dialogs answer once the user has chosen: the reply moves into the dialog.
template <Dialog kDialog>
void dialog(Shell& shell, const json& args, bridge::Reply& reply) {
  run_dialog(shell, kDialog, args, std::move(reply));
}

void event_listen(Shell& shell, const json&, bridge::Reply& reply) {
  shell.events->set_ready(true);
  reply.null();
}
void event_unlisten(Shell&, const json&, bridge::Reply& reply) { reply.null(); }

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
void take_context_menus(Shell& shell, const json&, bridge::Reply& reply) {
  reply.value_json(json(std::exchange(shell.context_menus, {})).dump());
}
void take_opened_urls(Shell& shell, const json&, bridge::Reply& reply) {
  reply.value_json(json(std::exchange(shell.opened_urls, {})).dump());
}
#endif

void window_inner_size(Shell& shell, const json&, bridge::Reply& reply) {
  reply.value_json(size_json(gtk_widget_get_allocated_width(GTK_WIDGET(shell.view)),
                             gtk_widget_get_allocated_height(GTK_WIDGET(shell.view)), scale_of(shell)));
}
void window_is_decorated(Shell& shell, const json&, bridge::Reply& reply) {
  reply_bool(reply, gtk_window_get_decorated(window_of(shell)));
}
void window_is_focused(Shell& shell, const json&, bridge::Reply& reply) {
  reply_bool(reply, gtk_window_is_active(window_of(shell)));
}
void window_is_maximized(Shell& shell, const json&, bridge::Reply& reply) {
  reply_bool(reply, gtk_window_is_maximized(window_of(shell)));
}
void window_is_resizable(Shell& shell, const json&, bridge::Reply& reply) {
  reply_bool(reply, gtk_window_get_resizable(window_of(shell)));
}
void window_is_visible(Shell& shell, const json&, bridge::Reply& reply) {
  reply_bool(reply, gtk_widget_get_visible(shell.window));
}
void window_outer_size(Shell& shell, const json&, bridge::Reply& reply) {
  int width = 0, height = 0;
  gtk_window_get_size(window_of(shell), &width, &height);
  reply.value_json(size_json(width, height, scale_of(shell)));
}
void window_scale_factor(Shell& shell, const json&, bridge::Reply& reply) {
  reply.value_json(std::to_string(scale_of(shell)));
}
void window_title(Shell& shell, const json&, bridge::Reply& reply) {
  const char* title = gtk_window_get_title(window_of(shell));
  reply.text(title ? title : "");
}

// One operation: its name and what carries it out. `args` is an object (the page's arguments,
// or empty when they were not one); `run` answers `reply`, or moves it out to answer later.
struct Operation {
  std::string_view name;
  void (*run)(Shell& shell, const json& args, bridge::Reply& reply);
};

// Every operation this shell carries out, sorted by name. A granted name missing here is
// answered "not available on this platform".
constexpr Operation kOperations[] = {
    {"app|identifier", app_identifier},
    {"app|name", app_name},
    {"app|version", app_version},
    {"dialog|message", dialog<Dialog::kMessage>},
    {"dialog|open", dialog<Dialog::kOpen>},
    {"dialog|save", dialog<Dialog::kSave>},
    {"event|listen", event_listen},
    {"event|unlisten", event_unlisten},
    {"opener|open_url", open_url},
#ifdef SKELVANE_TEST_BUILD
    {"test|emit_from_thread", emit_from_thread},
    {"test|take_context_menus", take_context_menus},
    {"test|take_opened_urls", take_opened_urls},
#endif
    {"window|inner_size", window_inner_size},
    {"window|is_decorated", window_is_decorated},
    {"window|is_focused", window_is_focused},
    {"window|is_maximized", window_is_maximized},
    {"window|is_resizable", window_is_resizable},
    {"window|is_visible", window_is_visible},
    {"window|outer_size", window_outer_size},
    {"window|scale_factor", window_scale_factor},
    {"window|title", window_title},
};
static_assert(std::ranges::is_sorted(kOperations, {}, &Operation::name), "keep kOperations sorted by name");

const Operation* find_operation(std::string_view name) {
  auto it = std::ranges::lower_bound(kOperations, name, {}, &Operation::name);
  return it != std::end(kOperations) && it->name == name ? it : nullptr;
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
    if (const Operation* found = find_operation(operation)) {
      found->run(shell, args, reply);
      return;
    }
    reply.error("shell operation " + operation + " is not available on this platform");
  } catch (const std::exception& e) {
    if (reply.pending()) reply.error(e.what());
  }
}

}  // namespace skelvane::shell
