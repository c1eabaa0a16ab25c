// Built-in operations: what the page uses, the appearance setters of the grant and revealing
// an item in its folder. A granted operation this shell does not offer (the acrylic effects,
// which Linux has not) is answered with an error, an operation outside the grant with a refusal.
#include "shell/shell_operations.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "common/error.h"
#include "config/app_context.h"
#include "config/page_grant.h"
#include "platform/opener.h"
#include "shell/dialogs.h"
#include "shell/gtk_main_window.h"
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

// Background colours. `color` is [r, g, b] or [r, g, b, a], each 0 to 255 (alpha 255 when left
// out); absent or null, it is the window's configured background.
std::optional<platform::Rgba> colour_of(const Shell& shell, const json& args) {
  auto it = args.find("color");
  if (it == args.end() || it->is_null()) {
    const uint8_t* c = shell.config->windows.front().background;
    return platform::Rgba{c[0], c[1], c[2], c[3]};
  }
  if (!it->is_array() || it->size() < 3 || it->size() > 4) return std::nullopt;
  uint8_t channel[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < it->size(); ++i) {
    const json& v = (*it)[i];
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 255) return std::nullopt;
    channel[i] = static_cast<uint8_t>(v.get<int64_t>());
  }
  return platform::Rgba{channel[0], channel[1], channel[2], channel[3]};
}

template <bool kWebview>
void set_background_color(Shell& shell, const json& args, bridge::Reply& reply) {
  std::optional<platform::Rgba> colour = colour_of(shell, args);
  if (!colour) {
    reply.error("invalid color: [red, green, blue] or [red, green, blue, alpha], each 0 to 255");
    return;
  }
  bool done = kWebview ? shell.main_window->set_webview_background(*colour)
                       : shell.main_window->set_window_background(*colour);
  if (done) {
    reply.null();
  } else {
    reply.error("a transparent background needs a screen with an alpha channel");
  }
}

// Revealing an item: the desktop's file manager shows it selected in its folder (the
// org.freedesktop.FileManager1 interface on the session bus, started on demand); without one,
// the folder is opened with its default handler. Never through a shell.
constexpr int kFileManagerTimeoutMs = 10000;

struct RevealRequest {
  Shell* shell;
  std::string folder;
  bridge::Reply reply;
};

// Answers the request once the folder is opened, or with the system's text.
void open_folder(RevealRequest& request) {
  try {
#ifdef SKELVANE_TEST_BUILD
    if (request.shell->automation) {  // recorded, as the opener's addresses are
      GFile* file = g_file_new_for_path(request.folder.c_str());
      char* uri = g_file_get_uri(file);
      request.shell->opened_urls.push_back(uri);
      g_free(uri);
      g_object_unref(file);
      request.reply.null();
      return;
    }
#endif
    platform::open_path(request.folder);
    request.reply.null();
  } catch (const std::exception& e) {
    request.reply.error(e.what());
  }
}

void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  try {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (answer) {
      g_variant_unref(answer);
      request->reply.null();
      return;
    }
    g_error_free(error);  // no file manager answered: its folder instead
    open_folder(*request);
  } catch (...) {
    // Nothing may unwind through GLib; open_folder answers its own failures.
  }
}

void reveal_item(Shell& shell, const json& args, bridge::Reply& reply) {
  auto given = args.find("path");
  std::string path = given != args.end() && given->is_string() ? given->get<std::string>() : "";
  if (!g_path_is_absolute(path.c_str())) {
    reply.error("not an absolute path: " + path);
    return;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw Error(os_error_text(errno));
  GFile* item = g_file_new_for_path(path.c_str());
  GFile* parent = g_file_get_parent(item);
  char* folder = parent ? g_file_get_path(parent) : g_file_get_path(item);
  char* uri = g_file_get_uri(item);
  auto request =
      std::make_unique<RevealRequest>(RevealRequest{&shell, folder ? folder : "/", std::move(reply)});
  const char* uris[] = {uri, nullptr};
  GVariant* call_args = g_variant_new("(^ass)", uris, "");
  g_free(uri);
  g_free(folder);
  if (parent) g_object_unref(parent);
  g_object_unref(item);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    g_variant_unref(g_variant_ref_sink(call_args));
    open_folder(*request);
    return;
  }
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", call_args, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, on_items_shown,
                         request.release());
  g_object_unref(bus);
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
// Test builds only: emits `steps` in order from a worker thread: {"output": TEXT} as terminal
// output of session `session` (as its output thread does), {"event": NAME, "json": TEXT} as an
// event with that payload text.
void emit_steps_from_thread(Shell& shell, const json& args, bridge::Reply& reply) {
  int64_t session = args.value("session", int64_t{0});
  json steps = args.value("steps", json::array());
  std::thread([events = shell.events, session, steps = std::move(steps)] {
    for (const json& step : steps) {
      if (step.contains("output")) {
        events->emit_output(session, step["output"].get<std::string>(), OutputReceipt());
      } else {
        events->emit(step.value("event", "test-event"), step.value("json", "null"));
      }
    }
  }).detach();
  reply.null();
}
// Test builds only: {held} holds the page's events back (true) or lets them go (false).
void hold_events(Shell& shell, const json& args, bridge::Reply& reply) {
  shell.events->hold(args.value("held", false));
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
    {"opener|reveal_item", reveal_item},
#ifdef SKELVANE_TEST_BUILD
    {"test|emit_from_thread", emit_from_thread},
    {"test|emit_steps_from_thread", emit_steps_from_thread},
    {"test|hold_events", hold_events},
    {"test|take_context_menus", take_context_menus},
    {"test|take_opened_urls", take_opened_urls},
#endif
    {"webview|set_background_color", set_background_color<true>},
    {"window|inner_size", window_inner_size},
    {"window|is_decorated", window_is_decorated},
    {"window|is_focused", window_is_focused},
    {"window|is_maximized", window_is_maximized},
    {"window|is_resizable", window_is_resizable},
    {"window|is_visible", window_is_visible},
    {"window|outer_size", window_outer_size},
    {"window|scale_factor", window_scale_factor},
    {"window|set_background_color", set_background_color<false>},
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
