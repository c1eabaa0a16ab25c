// Files dragged from the desktop onto the window, delivered to the page as the shell's four
// drop events ("drag-enter", "drag-over", "drag-leave", "drag-drop"). Drags begun inside the
// page, and drags without a file list, stay WebKit's.
#pragma once

#include "shell/shell_state.h"

namespace skelvane::shell {

void connect_file_drops(Shell& shell);

}  // namespace skelvane::shell
