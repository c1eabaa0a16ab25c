// Translucent or opaque main window: the stored choice, the two looks, the focus handler and the
// task that keeps the translucent look while the window is unfocused. Every window request's
// failure is dropped: on Linux the acrylic request always fails and the backgrounds stay.
#include "app/window_appearance.h"

#include <pthread.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace skelvane::app {
namespace {

constexpr platform::Rgba kTransparentBackground{0, 0, 0, 0};
constexpr platform::Rgba kOpaqueBackground{14, 14, 18, 255};
constexpr auto kReapplyInterval = std::chrono::seconds(2);
constexpr const char* kBlurKey = "blur_enabled";

}  // namespace

bool read_blur_setting(sqlite3* db) {
  try {
    std::optional<std::string> value = catalogue::read_app_setting(db, kBlurKey);
    return !(value && *value == "0");
  } catch (...) {
    return true;
  }
}

void apply_blur(platform::MainWindow& window) {
  if (window.set_window_background(kTransparentBackground)) {
    window.set_webview_background(kTransparentBackground);
  }
  window.apply_acrylic();
}

void remove_blur(platform::MainWindow& window) {
  if (window.set_window_background(kOpaqueBackground)) {
    window.set_webview_background(kOpaqueBackground);
  }
}

void start_reapply_blur_task(const AppHandle& handle) {
  if (!handle.window || !handle.focus || !handle.blur) return;
  platform::MainWindow* window = handle.window;
  std::shared_ptr<std::atomic<bool>> focus = handle.focus;
  std::shared_ptr<std::atomic<bool>> blur = handle.blur;
  std::thread([window, focus, blur] {
    pthread_setname_np(pthread_self(), "blur reapply");
    for (;;) {
      std::this_thread::sleep_for(kReapplyInterval);
      if (focus->load()) continue;
      if (!blur->load()) continue;
      try {
        apply_blur(*window);
      } catch (...) {
        // A window request that throws is dropped like one that fails.
      }
    }
  }).detach();
}

void on_focus_changed(const AppHandle& handle, bool focused) {
  if (handle.focus) handle.focus->store(focused);
  if (focused || !handle.window) return;
  if (handle.blur && !handle.blur->load()) return;
  // Only the window: the webview keeps whatever background it has.
  handle.window->set_window_background(kTransparentBackground);
  handle.window->apply_acrylic();
}

void set_window_transparency(double opacity, AppHandle& app, catalogue::DbState& db) {
  bool blur = opacity < 1.0;
  {
    std::lock_guard<std::mutex> lock(db.mutex);
    catalogue::write_app_setting(db.db.get(), kBlurKey, blur ? "1" : "0");
  }
  if (app.blur) app.blur->store(blur);
  if (!app.window) return;
  if (blur) {
    apply_blur(*app.window);
  } else {
    remove_blur(*app.window);
  }
}

}  // namespace skelvane::app
