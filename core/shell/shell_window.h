// The web context (page scheme, persistent website data, automation) and the window "main"
// with its web view, created from the fixed configuration.
#pragma once

#include "shell/shell_state.h"

namespace skelvane::shell {

// Main thread, after gtk_init. Fills shell.context, shell.window and shell.view; the page
// starts loading; the window is shown. Throws std::runtime_error when it cannot be built.
void create_main_window(Shell& shell);

}  // namespace skelvane::shell
