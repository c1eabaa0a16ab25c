// The injected page script and the names it shares with the native side.
#pragma once

#include "shell/page_extension/event_message.h"

namespace skelvane::shell {

extern const char* const kShellScript;
inline constexpr const char* kMessageHandler = "skelvane";  // window.webkit.messageHandlers.X
inline constexpr const char* kFocusEvent = "window-focus-changed";
inline constexpr const char* kDragEnter = "drag-enter";
inline constexpr const char* kDragOver = "drag-over";
inline constexpr const char* kDragLeave = "drag-leave";
inline constexpr const char* kDragDrop = "drag-drop";

}  // namespace skelvane::shell
