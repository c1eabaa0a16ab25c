// The running application as commands and background threads see it: where events go, the
// window "main" (null without one) and the appearance flags. Shared, lives for the whole run.
#pragma once

#include <atomic>
#include <memory>

#include "common/event_sink.h"
#include "platform/main_window.h"

namespace skelvane::app {

struct AppHandle {
  EventSink* events = nullptr;
  platform::MainWindow* window = nullptr;    // the window "main", or null
  std::shared_ptr<std::atomic<bool>> blur;   // BlurState: set by the setup hook
  std::shared_ptr<std::atomic<bool>> focus;  // FocusState: only when there is a window
};

}  // namespace skelvane::app
