// The window's translucent or opaque appearance, the focus handler and the command that stores
// the choice.
#pragma once

#include <sqlite3.h>

#include "app/app_handle.h"
#include "catalogue/db_state.h"

namespace skelvane::app {

// True unless the stored `blur_enabled` is exactly "0"; never fails.
bool read_blur_setting(sqlite3* db);
// Transparent window and webview backgrounds, then the acrylic effect; failures dropped.
void apply_blur(platform::MainWindow& window);
// The opaque background colour (14,14,18,255) on window and webview; failures dropped.
void remove_blur(platform::MainWindow& window);
// Every 2 s (first after 2 s) while blur is on and the window is unfocused: re-applies the
// transparent backgrounds and the acrylic effect. Detached; runs until the process ends.
void start_reapply_blur_task(const AppHandle& handle);
// The window-event handler's focus part: stores the flag; on focus loss with blur on re-applies
// the transparent window background and the acrylic effect.
void on_focus_changed(const AppHandle& handle, bool focused);
// set_window_transparency: stores blur_enabled, sets the blur flag, changes the window if any.
void set_window_transparency(double opacity, AppHandle& app, catalogue::DbState& db);

}  // namespace skelvane::app
