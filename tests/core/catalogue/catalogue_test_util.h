// Shared pieces of the catalogue tests: a real catalogue file in a TempHome, opened through the
// program's own open_database + init_database, and a few raw-SQL helpers for looking inside.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "catalogue/db_state.h"
#include "catalogue/records.h"
#include "common/error.h"
#include "fixtures/temp_home.h"

namespace skelvane::catalogue::test {

using skelvane::testing::TempHome;

class Catalogue {
public:
  Catalogue() { open(); }
  // Closes and opens the file again, as the next start of the program does.
  void reopen() {
    state.db.reset();
    open();
  }
  sqlite3* db() { return state.db.get(); }
  // Runs raw SQL (test set-up only); fails the test on error.
  void sql(const std::string& text) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db(), text.c_str(), nullptr, nullptr, &msg);
    std::string error = msg ? msg : "";
    sqlite3_free(msg);
    ASSERT_EQ(rc, SQLITE_OK) << error << " in: " << text;
  }
  // The first column of the first row as text ("" for NULL or no row).
  std::string value(const std::string& query) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db(), query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db()) << " in: " << query;
      return "";
    }
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  int64_t count(const std::string& table) { return std::stoll(value("SELECT COUNT(*) FROM " + table)); }

  TempHome home;
  DbState state;

private:
  void open() {
    std::filesystem::create_directories(home.app_data_dir());
    state.db = open_database(home.catalogue_file());
    init_database(state.db.get());
  }
};

inline ServerInput server_input(const std::string& name, std::optional<int64_t> group = {}) {
  ServerInput s;
  s.name = name;
  s.host = "10.0.0.1";
  s.port = 22;
  s.user = "admin";
  s.auth_type = "password";
  s.group_id = group;
  return s;
}

// The text of the Error that `f` throws, "" when it throws none.
inline std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace skelvane::catalogue::test
