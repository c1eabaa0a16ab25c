// The stored blur choice on a real catalogue file, and the order of the window requests.
#include "app/window_appearance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/error.h"
#include "fixtures/waits.h"

namespace fs = std::filesystem;

namespace skelvane::app {
namespace {

// Records the requests the appearance code makes; each answers as configured (the GTK window
// reports failure for the acrylic request).
class RecordingWindow final : public platform::MainWindow {
public:
  // The answer to the window request alone. The webview request succeeds and both acrylic requests
  // fail whatever is set here.
  bool window_ok = true;
  bool set_window_background(platform::Rgba c) override { return log("window", c, window_ok); }
  bool set_webview_background(platform::Rgba c) override { return log("webview", c, true); }
  bool apply_acrylic() override { return log("acrylic", {}, false); }
  bool clear_acrylic() override { return log("clear", {}, false); }

  // Hands over the calls and empties the list, so a check sees what came since the last take. The
  // lock is needed because the reapply task records from a thread of its own.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

private:
  // Turns the colour into a word: alpha 0 adds " transparent", and 14, 14, 18 with alpha 255 adds
  // " opaque". Another colour leaves the bare name, which matches none of the expected lists.
  bool log(const char* what, platform::Rgba c, bool result) {
    std::string entry = what;
    if (entry == "window" || entry == "webview") {
      entry += c.a == 0 ? " transparent" : "";
      if (c.r == 14 && c.g == 14 && c.b == 18 && c.a == 255) entry += " opaque";
    }
    std::lock_guard lock(mutex_);
    calls_.push_back(entry);
    return result;
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

// Gives a test a freshly created catalogue file, in which no blur choice is stored yet.
class Catalogue : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/skelvane-blur-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    db_.db = catalogue::open_database(dir_ / "servers.db");
    catalogue::init_database(db_.db.get());
  }
  void TearDown() override {
    // The database is closed before its folder is deleted.
    db_.db.reset();
    fs::remove_all(dir_);
  }
  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_.db.get(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
  }
  std::optional<std::string> stored() { return catalogue::read_app_setting(db_.db.get(), "blur_enabled"); }
  fs::path dir_;
  catalogue::DbState db_;
};

TEST_F(Catalogue, OnlyAStoredZeroTurnsBlurOff) {
  EXPECT_TRUE(read_blur_setting(db_.db.get())) << "no row";
  // The stored value is compared as text, not as a number: "00" and " 0" leave blur on.
  const std::pair<const char*, bool> cases[] = {
      {"0", false}, {"1", true}, {"", true}, {"00", true}, {" 0", true}, {"false", true},
  };
  for (const auto& [value, expected] : cases) {
    catalogue::write_app_setting(db_.db.get(), "blur_enabled", value);
    EXPECT_EQ(read_blur_setting(db_.db.get()), expected) << "stored '" << value << "'";
  }
  exec("DROP TABLE app_settings");
  // A read that fails counts as blur on, just like a missing row.
  EXPECT_TRUE(read_blur_setting(db_.db.get())) << "missing table";
}

TEST_F(Catalogue, TransparencyStoresTheChoiceSetsTheFlagAndChangesTheWindow) {
  RecordingWindow window;
  AppHandle app;
  app.window = &window;
  // Starts as true, so the first call has to change it.
  app.blur = std::make_shared<std::atomic<bool>>(true);

  // Full opacity turns blur off; 0.99 in the loop below already turns it on again.
  set_window_transparency(1.0, app, db_);
  EXPECT_EQ(stored(), "0");
  EXPECT_FALSE(app.blur->load());
  EXPECT_EQ(window.take(), (Calls{"window opaque", "webview opaque"}));  // acrylic left alone

  for (double opacity : {0.99, 0.0, 0.5}) {
    set_window_transparency(opacity, app, db_);
    EXPECT_EQ(stored(), "1") << opacity;
    EXPECT_TRUE(app.blur->load());
    EXPECT_EQ(window.take(), (Calls{"window transparent", "webview transparent", "acrylic"}));
  }

  // A failing window request skips only the webview; the acrylic request is made anyway.
  window.window_ok = false;
  set_window_transparency(0.2, app, db_);
  EXPECT_EQ(window.take(), (Calls{"window transparent", "acrylic"}));
  set_window_transparency(1.0, app, db_);
  EXPECT_EQ(window.take(), (Calls{"window opaque"}));
  // The choice is stored even though the window request failed.
  EXPECT_EQ(stored(), "0");
}

TEST_F(Catalogue, TransparencyWithoutWindowOrFlagStillStores) {
  AppHandle app;
  // Neither window nor flag is set yet. The second call has a flag but still no window, and the
  // flag has to follow the stored choice.
  set_window_transparency(0.3, app, db_);
  EXPECT_EQ(stored(), "1");
  app.blur = std::make_shared<std::atomic<bool>>(true);
  set_window_transparency(1.0, app, db_);
  EXPECT_EQ(stored(), "0");
  EXPECT_FALSE(app.blur->load());
}

TEST_F(Catalogue, FailedStoreChangesNeitherFlagNorWindow) {
  RecordingWindow window;
  AppHandle app;
  app.window = &window;
  app.blur = std::make_shared<std::atomic<bool>>(true);
  // Without the table the write fails. Storing comes before the flag and the window, so neither
  // may have changed when the error arrives.
  exec("DROP TABLE app_settings");
  try {
    set_window_transparency(1.0, app, db_);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("app_settings"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(app.blur->load());
  EXPECT_TRUE(window.take().empty());
  // The lock was released on the way out.
  EXPECT_TRUE(db_.mutex.try_lock());
  // The successful try_lock took the mutex, and destroying a locked one is undefined behaviour.
  db_.mutex.unlock();
}

TEST(FocusHandler, FocusLossReappliesOnlyTheWindowLookWhileBlurIsOn) {
  RecordingWindow window;
  AppHandle app;
  app.window = &window;
  app.blur = std::make_shared<std::atomic<bool>>(true);
  app.focus = std::make_shared<std::atomic<bool>>(true);

  on_focus_changed(app, false);
  EXPECT_FALSE(app.focus->load());
  // No webview request here, unlike in set_window_transparency and the reapply task.
  EXPECT_EQ(window.take(), (Calls{"window transparent", "acrylic"}));
  on_focus_changed(app, true);
  EXPECT_TRUE(app.focus->load());
  EXPECT_TRUE(window.take().empty());

  app.blur->store(false);
  // With blur off the focus flag is still kept up to date; just the window requests are left out.
  on_focus_changed(app, false);
  EXPECT_FALSE(app.focus->load());
  EXPECT_TRUE(window.take().empty());

  app.blur.reset();  // no blur flag counts as blur on
  // The focus flag is already false from the call before: a repeated loss makes the requests
  // again.
  on_focus_changed(app, false);
  EXPECT_EQ(window.take(), (Calls{"window transparent", "acrylic"}));
}

TEST(ReapplyTask, ReappliesEveryTwoSecondsOnlyWhileUnfocusedWithBlurOn) {
  // The app holds a plain pointer to the window, so the window has to live until the process ends.
  static RecordingWindow window;  // the task is detached and outlives the test
  AppHandle app;
  app.window = &window;
  app.blur = std::make_shared<std::atomic<bool>>(true);
  app.focus = std::make_shared<std::atomic<bool>>(true);
  start_reapply_blur_task(app);

  using std::chrono::milliseconds;
  // Half a second past the first check and well before the second one at 4 s.
  std::this_thread::sleep_for(milliseconds(2500));  // the first check came at 2 s
  EXPECT_TRUE(window.take().empty()) << "focused";

  app.focus->store(false);
  Calls calls;
  ASSERT_TRUE(skelvane::testing::wait_until(
      [&] {
        // Collected over several looks, because a look may fall between the three requests of one
        // round.
        for (auto& call : window.take()) calls.push_back(call);
        return calls.size() >= 3;
      },
      [&] { return std::to_string(calls.size()) + " calls"; }, skelvane::testing::kHangStop,
      milliseconds(100)));
  // A second round may already have begun, so just the first three calls are compared.
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
            (Calls{"window transparent", "webview transparent", "acrylic"}));

  app.blur->store(false);
  std::this_thread::sleep_for(milliseconds(100));
  // Throws away what a round already under way when the flag changed has still recorded. The 2.5 s
  // after it are longer than one period, so at least one check falls into them.
  window.take();
  std::this_thread::sleep_for(milliseconds(2500));
  EXPECT_TRUE(window.take().empty()) << "blur off";
}

}  // namespace
}  // namespace skelvane::app
