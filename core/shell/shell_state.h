// What the shell's parts share: the configuration, the core's state and the GTK objects of the
// one window. Lives for the whole run; touched on the GTK main thread only.
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace skelvane::config {
struct AppContext;
}
namespace skelvane::startup {
struct AppState;
}

namespace skelvane::shell {

class PageEvents;
class GtkMainWindow;

struct Shell {
  const config::AppContext* config = nullptr;
  startup::AppState* state = nullptr;
  bool automation = false;
  std::string origin;  // "skelvane://localhost"
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  PageEvents* events = nullptr;
  GtkMainWindow* main_window = nullptr;
#ifdef SKELVANE_TEST_BUILD
  // Test builds under automation: the addresses the page had opened, after the scope check,
  // instead of starting the system's browser (read with the operation test|take_opened_urls).
  std::vector<std::string> opened_urls;
  // The entries of the context menus the page's right-clicks led to (test|take_context_menus).
  std::vector<std::vector<std::string>> context_menus;
#endif
};

// True when `uri` belongs to our page's origin ("skelvane://localhost/...").
bool is_own_origin(const Shell& shell, const char* uri);

}  // namespace skelvane::shell
