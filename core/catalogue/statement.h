// The one owner of prepared statements, and the small typed layer the catalogue commands use to
// bind parameters and read columns. Every failure throws Error with SQLite's own message, or with
// our conversion text for a stored value of the wrong type or range.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace skelvane::catalogue {

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Throws Error with the connection's current message.
[[noreturn]] void throw_sqlite(sqlite3* db);

class Statement {
public:
  // Prepares one statement of constant text.
  Statement(sqlite3* db, std::string_view sql);

  // Parameters are numbered from 1, as in the SQL text.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::optional<int64_t>& value);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind_null(int index);

  // One step: true while a row is ready, false once done. Throws on failure.
  bool step();
  // Runs a statement that returns no rows of interest to its end.
  void run();

  // Strict readers of the current row (index from 0).
  bool is_null(int col) const;
  int64_t i64(int col) const;
  int32_t i32(int col) const;
  uint16_t u16(int col) const;
  std::string text(int col) const;
  std::optional<int64_t> opt_i64(int col) const;
  std::optional<uint16_t> opt_u16(int col) const;
  std::optional<std::string> opt_text(int col) const;
  // True for an integer other than 0; false for 0, NULL and values of any other type.
  bool flag(int col) const;

  sqlite3_stmt* get() const { return stmt_.get(); }

private:
  [[noreturn]] void conversion_error(int col, std::string_view expected) const;
  void check_bind(int rc);

  sqlite3* db_;
  StmtHandle stmt_;
};

// Runs statements of constant text that take no parameters (one or more, ';'-separated).
void exec(sqlite3* db, const char* sql);

}  // namespace skelvane::catalogue
