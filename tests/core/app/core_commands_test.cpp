// The core's own commands and the start-up, driven through skelvane-console as the page drives
// them, against a catalogue in a temporary home.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "fixtures/console_process.h"
#include "fixtures/temp_home.h"

namespace skelvane::testing {
namespace {

// Reads the setting over a read-only connection of its own, so the tests see what has reached the
// file and not what the console reports. A failed open, a missing table and a missing row all give
// nullopt.
std::optional<std::string> stored_blur(const TempHome& home) {
  sqlite3* db = nullptr;
  std::optional<std::string> value;
  if (sqlite3_open_v2(home.catalogue_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM app_settings WHERE key='blur_enabled'", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  // Needed after a failed open too, since SQLite usually hands back a handle even then; closing a
  // null one does nothing.
  sqlite3_close(db);
  return value;
}

TEST(CoreCommands, AnswerAsThePageExpects) {
  TempHome home;
  ConsoleProcess console(home, {"SKELVANE_TEST_UPDATE_URL=https://127.0.0.1:1/ver.json"});
  // The unknown key "ignored" must not make the command fail.
  ConsoleReply version = console.call("app_build_version", R"({"ignored":true})");
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.json, "\"1.0.7.1\"");
  EXPECT_TRUE(console.call("app_build_date").ok);

  // Opacity 1.0 is stored as "0" (blur off) and 0.25 as "1". Both replies are null, so the file
  // alone shows the difference.
  ConsoleReply opaque = console.call("set_window_transparency", R"({"opacity":1.0})");
  EXPECT_TRUE(opaque.ok);
  EXPECT_EQ(opaque.json, "null");
  EXPECT_EQ(stored_blur(home), "0");
  EXPECT_EQ(console.call("set_window_transparency", R"({"opacity":0.25})").json, "null");
  EXPECT_EQ(stored_blur(home), "1");
  ConsoleReply missing = console.call("set_window_transparency", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error(),
            "invalid args `opacity` for command `set_window_transparency`: command "
            "set_window_transparency missing required key opacity");
  // The rejected call left the earlier "1" in place.
  EXPECT_EQ(stored_blur(home), "1");

  // Nothing listens on port 1: the update check is rejected with null, not with a text.
  ConsoleReply update = console.call("fetch_remote_version");
  EXPECT_FALSE(update.ok);
  EXPECT_EQ(update.json, "null");
  EXPECT_EQ(console.finish(), 0);
}

TEST(StartUp, AbandonedWith101WhenTheCatalogueCannotBePrepared) {
  {
    TempHome home;  // a file where the data folder should be
    std::filesystem::create_directories(home.data_home());
    std::ofstream(home.app_data_dir()) << "not a folder";
    EXPECT_EQ(run_console(home, {"app_build_version\t{}"}).status, 101);
  }
  {
    TempHome home;  // a catalogue file that is no SQLite database
    std::filesystem::create_directories(home.app_data_dir());
    // 4096 bytes of 'x' lack the header SQLite looks for. It reads the file lazily, so the failure
    // comes with the first access and not with the open.
    std::ofstream(home.catalogue_file()) << std::string(4096, 'x');
    ConsoleRun run = run_console(home, {"app_build_version\t{}"});
    EXPECT_EQ(run.status, 101);
    EXPECT_TRUE(run.replies.empty());
  }
  {
    TempHome home;  // first start: the folder tree is created
    ConsoleRun run = run_console(home, {"app_build_version\t{}"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(home.catalogue_file()));
  }
}

// The permission bits, or 0 when the path cannot be examined; 0 equals none of the expected modes,
// so a missing file fails the comparison.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(StartUp, DataFolderAndCatalogueFilesAreTheOwnersAlone) {
  auto expect_private = [](const TempHome& home) {
    ConsoleProcess console(home);
    // The answered call shows that start-up is over. The modes have to be read before finish(),
    // because SQLite normally removes the -wal and -shm files when the last connection closes.
    EXPECT_TRUE(console.call("db_get_servers").ok);
    EXPECT_EQ(mode_of(home.app_data_dir()), 0700u);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(mode_of(home.catalogue_file().string() + suffix), 0600u) << "servers.db" << suffix;
    }
    EXPECT_EQ(console.finish(), 0);
  };
  {
    TempHome home;  // first start
    ::umask(022);
    // With umask 022 a file created with SQLite's usual 0644 keeps that mode, so 0600 cannot come
    // from the umask.
    expect_private(home);
  }
  {
    TempHome home;  // files an earlier version left readable by everyone
    std::filesystem::create_directories(home.app_data_dir());
    ::chmod(home.app_data_dir().c_str(), 0755);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      // The files are left empty: SQLite takes a main file of zero length as a new database, so
      // start-up goes on and has only the modes to correct.
      std::ofstream(home.catalogue_file().string() + suffix).flush();
      ::chmod((home.catalogue_file().string() + suffix).c_str(), 0644);
    }
    expect_private(home);
  }
}

}  // namespace
}  // namespace skelvane::testing
