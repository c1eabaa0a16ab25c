// WebKit's own context menu, trimmed: where the page shows no menu of its own, a right-click
// must never offer Back, Forward, Stop or Reload (a reload ends every open session) nor open
// links or images elsewhere. A text field keeps its edit entries; a selection keeps Copy; the
// terminal's hidden input keeps Paste, and Copy while the terminal holds a selection.
#pragma once

#include "shell/shell_state.h"

namespace skelvane::shell {

void connect_context_menu(Shell& shell);

}  // namespace skelvane::shell
