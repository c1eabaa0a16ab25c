// The shell's built-in operations as the page calls them ("shell:AREA|OPERATION"), checked
// against the page's grant before anything runs.
#pragma once

#include <string>
#include <string_view>

#include "bridge/reply.h"
#include "shell/shell_state.h"

namespace skelvane::shell {

// Main thread. Answers `reply` now or later (dialogs); a refused operation is rejected with a
// text that names it.
void run_shell_operation(Shell& shell, const std::string& operation, std::string_view args_json,
                         bridge::Reply reply);

}  // namespace skelvane::shell
