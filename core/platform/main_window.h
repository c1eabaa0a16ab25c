// The window "main" as the core's appearance code sees it. Implemented by the GTK shell; absent
// in skelvane-console. Calls may come from any thread: the shell carries them out on its main
// loop in the order they were made. Each returns false when the request failed.
#pragma once

#include <cstdint>

namespace skelvane::platform {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

class MainWindow {
public:
  virtual ~MainWindow() = default;
  virtual bool set_window_background(Rgba colour) = 0;
  virtual bool set_webview_background(Rgba colour) = 0;
  // The acrylic material; Linux has none, so the shell reports failure.
  virtual bool apply_acrylic() = 0;
  virtual bool clear_acrylic() = 0;
};

}  // namespace skelvane::platform
