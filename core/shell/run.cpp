// The program's start: shared state, configuration, the window "main", the setup hook, the
// main loop. The process ends with _exit once the window has closed, so no destructor races
// the session threads; a start that fails ends with status 101.
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "config/app_context.h"
#include "platform/memory_policy.h"
#include "shell/gtk_main_window.h"
#include "shell/main_loop.h"
#include "shell/page_events.h"
#include "shell/shell.h"
#include "shell/shell_state.h"
#include "shell/shell_window.h"
#include "startup/startup.h"

namespace skelvane::shell {
namespace {

void ignore_signal(int) {}

// Writes to a closed pipe or socket must fail with EPIPE, not end the program. A handler that
// does nothing instead of SIG_IGN: exec resets handled signals to their default, so child
// processes (ssh, the shell, openers) start with the default SIGPIPE as they expect.
void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

bool take_automation_flag(int& argc, char** argv) {
  bool found = false;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      found = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  argv[argc] = nullptr;
  return found;
}

[[noreturn]] void abandon_start(const char* what) {
  std::fprintf(stderr, "skelvane: start-up failed: %s\n", what);
  std::fflush(stderr);
  _exit(101);
}

}  // namespace

void run(int argc, char** argv) {
  platform::use_one_allocator_arena();  // before GTK starts a thread
  mark_main_thread();
  ignore_sigpipe();
  static Shell shell;
  shell.automation = take_automation_flag(argc, argv);
  // WebKit opens an inspector port for any process started with this set; only WebDriver,
  // which sets it for the program it drives, may have one.
  if (!shell.automation) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  if (!gtk_init_check(&argc, &argv)) abandon_start("cannot open the display");

  static startup::AppState state;  // ConnState and SftpState start empty; lives until _exit
  shell.state = &state;
  static PageEvents events(shell);
  shell.events = &events;
  state.handle.events = &events;

  static const config::AppContext context =
      config::build_app_context(config::PageAssetTable(config::embedded_page_assets()));
  shell.config = &context;

  try {
    create_main_window(shell);
  } catch (const std::exception& e) {
    abandon_start(e.what());
  }
  static GtkMainWindow main_window(shell);
  shell.main_window = &main_window;
  const uint8_t* bg = context.windows.front().background;
  main_window.set_window_background(platform::Rgba{bg[0], bg[1], bg[2], bg[3]});
  main_window.set_webview_background(platform::Rgba{bg[0], bg[1], bg[2], bg[3]});
  gtk_widget_show_all(shell.window);

  state.handle.window = &main_window;
  try {
    startup::setup_app(state);
  } catch (const std::exception& e) {
    abandon_start(e.what());
  }

  gtk_main();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace skelvane::shell
