// Requests from the page: the script message handler with reply, the origin check, and the
// road to the command dispatcher or to the shell's built-in operations.
#pragma once

#include "shell/shell_state.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace skelvane::shell {

// Registers the "skelvane" message handler (and its reply road) on `manager`.
void connect_page_bridge(Shell& shell, WebKitUserContentManager* manager);

}  // namespace skelvane::shell
