// The window "main" as the core's appearance code sees it: background colours of the window
// and the web view. Callable from any thread; carried out on the main loop in order.
#pragma once

#include "platform/main_window.h"
#include "shell/shell_state.h"

typedef struct _cairo cairo_t;

namespace skelvane::shell {

class GtkMainWindow final : public platform::MainWindow {
public:
  explicit GtkMainWindow(Shell& shell);
  bool set_window_background(platform::Rgba colour) override;
  bool set_webview_background(platform::Rgba colour) override;
  bool apply_acrylic() override { return false; }  // Linux has no acrylic material
  bool clear_acrylic() override { return true; }
  // Main thread, from the window's draw handler: the background colour, replacing what was there.
  void paint_background(cairo_t* cr) const;

private:
  Shell& shell_;
  bool rgba_visual_ = false;
  bool have_window_colour_ = false;
  platform::Rgba window_colour_;
};

}  // namespace skelvane::shell
