// The program's start on Linux: GTK 3 window "main" with one WebKitGTK 4.1 web view showing the
// embedded page. Nothing outside core/main.cpp includes this.
#pragma once

namespace skelvane::shell {

// Builds the shared state and the window, runs the setup hook and the GTK main loop. Never
// returns: ends the process with 0 once the window has closed, with 101 when the start fails.
[[noreturn]] void run(int argc, char** argv);

}  // namespace skelvane::shell
