// Native dialogs for the page: open and save file choosers, message boxes, and the page's
// alert() and confirm() shown as native message dialogs.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "bridge/reply.h"
#include "shell/shell_state.h"

namespace skelvane::shell {

// Environment variable naming a file whose JSON text answers the next dialog (read once, then
// removed). Honoured only under --automation, so tests can drive dialogs without a person.
inline constexpr const char* kDialogAnswerVariable = "SKELVANE_DIALOG_ANSWER_FILE";

// The dialogs of the operations "dialog|open", "dialog|save" and "dialog|message".
enum class Dialog { kOpen, kSave, kMessage };

// kOpen -> null, a path, or a list of paths when `multiple`; kSave -> a path or null;
// kMessage -> true. `options` is the operation's arguments (an object). Main thread; answers
// when the user has chosen.
void run_dialog(Shell& shell, Dialog dialog, const nlohmann::json& options, bridge::Reply reply);
// Shows the page's alert() and confirm() as native dialogs (not under automation, where
// WebDriver answers them).
void connect_script_dialogs(Shell& shell);

}  // namespace skelvane::shell
