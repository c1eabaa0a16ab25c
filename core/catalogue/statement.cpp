// Statement: prepare, bind, step and strict column reads over the SQLite C API.
#include "catalogue/statement.h"

#include <limits>

#include "common/error.h"
#include "common/json_text.h"

namespace skelvane::catalogue {
namespace {

// Wraps one prepared statement so that every SQLite failure and every stored value of an
// unexpected type surfaces as Error. A caller constructs it, chains the binds, then calls run, or
// calls step and reads columns while step returns true. The readers check the stored type first
// because SQLite would otherwise convert silently, reading the text "abc" as the integer 0. To run
// a statement again, the caller resets it through get() before binding.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_FLOAT:
      return "a real number";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "a blob";
    default:
      return "null";
  }
}

}  // namespace

// The message belongs to the latest call on the connection, so this must run before any other call
// replaces it.
void throw_sqlite(sqlite3* db) { throw Error(sqlite3_errmsg(db)); }

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so the text needs no terminating zero. No tail pointer is asked for, so
  // anything after the first statement would go unnoticed; exec handles several.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  stmt_.reset(raw);
  if (rc != SQLITE_OK) throw_sqlite(db);
}

void Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) throw_sqlite(db_);
}

Statement& Statement::bind(int index, int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_.get(), index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller's text may go
  // away before step.
  check_bind(
      sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

// An empty optional binds NULL explicitly, because a reset keeps old bindings and a reused
// statement would otherwise store the previous row's value.
Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  check_bind(sqlite3_bind_null(stmt_.get(), index));
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_sqlite(db_);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::conversion_error(int col, std::string_view expected) const {
  const char* name = sqlite3_column_name(stmt_.get(), col);
  std::string text = "stored value of column ";
  text += name ? name : "?";
  text += " (index " + std::to_string(col) + ") is ";
  int type = sqlite3_column_type(stmt_.get(), col);
  // An integer can only get here by failing a range check, so its value is shown: 70000 read by
  // u16 gives "is 70000, out of range for an integer from 0 to 65535". The test relies on the
  // integer readers having the word "integer" in their expected text.
  if (type == SQLITE_INTEGER && expected.find("integer") != std::string_view::npos) {
    text += std::to_string(sqlite3_column_int64(stmt_.get(), col)) + ", out of range for ";
  } else {
    text += std::string(type_name(type)) + ", expected ";
  }
  text += expected;
  throw Error(text);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }

int64_t Statement::i64(int col) const {
  if (sqlite3_column_type(stmt_.get(), col) != SQLITE_INTEGER) conversion_error(col, "an integer");
  return sqlite3_column_int64(stmt_.get(), col);
}

int32_t Statement::i32(int col) const {
  if (sqlite3_column_type(stmt_.get(), col) != SQLITE_INTEGER) {
    conversion_error(col, "a 32-bit integer");
  }
  int64_t v = sqlite3_column_int64(stmt_.get(), col);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    conversion_error(col, "a 32-bit integer");
  }
  return static_cast<int32_t>(v);
}

uint16_t Statement::u16(int col) const {
  if (sqlite3_column_type(stmt_.get(), col) != SQLITE_INTEGER) {
    conversion_error(col, "an integer from 0 to 65535");
  }
  int64_t v = sqlite3_column_int64(stmt_.get(), col);
  // Checked before the cast, which would turn 70000 into 4464 without notice.
  if (v < 0 || v > 65535) conversion_error(col, "an integer from 0 to 65535");
  return static_cast<uint16_t>(v);
}

std::string Statement::text(int col) const {
  if (sqlite3_column_type(stmt_.get(), col) != SQLITE_TEXT) conversion_error(col, "text");
  const unsigned char* p = sqlite3_column_text(stmt_.get(), col);
  // Asked for after sqlite3_column_text, so that it counts the bytes of that UTF-8 form. Using the
  // length also keeps text with embedded zero bytes whole.
  int n = sqlite3_column_bytes(stmt_.get(), col);
  if (!p) throw_sqlite(db_);  // out of memory while converting
  // SQLite stores text without checking its encoding, so it is checked here.
  if (!json::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)))) {
    const char* name = sqlite3_column_name(stmt_.get(), col);
    throw Error(std::string("stored value of column ") + (name ? name : "?") + " (index " +
                std::to_string(col) + ") is not valid UTF-8 text");
  }
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::optional<int64_t> Statement::opt_i64(int col) const {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}

std::optional<uint16_t> Statement::opt_u16(int col) const {
  if (is_null(col)) return std::nullopt;
  return u16(col);
}

std::optional<std::string> Statement::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

bool Statement::flag(int col) const {
  return sqlite3_column_type(stmt_.get(), col) == SQLITE_INTEGER &&
         sqlite3_column_int64(stmt_.get(), col) != 0;
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message is copied before it is freed. It can be null, and then the connection's own text
    // is used.
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Error(text);
  }
}

}  // namespace skelvane::catalogue
