// Stored passwords through the platform's data protection.
#include "catalogue/passwords.h"

#include "catalogue/statement.h"
#include "common/error.h"
#include "platform/data_protection.h"

namespace skelvane::catalogue {

std::optional<std::string> protect_password(const std::optional<std::string>& plain) {
  if (!plain) return std::nullopt;
  try {
    return platform::protect_text(*plain);
  } catch (const Error& e) {
    // The prefix goes in front of the platform's own text, so the error names the step that failed
    // as well as its cause.
    throw Error(std::string("비밀번호를 보호하여 저장할 수 없습니다: ") + e.what());
  }
}

std::optional<std::string> reveal_password(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  return platform::reveal_text(*stored);
}

// The rows are read one by one and every column of each is checked, so one `select` can cover
// several password columns; the first clear value ends the search.
bool any_clear_password(sqlite3* db, const char* select, int64_t id) {
  Statement rows(db, select);
  rows.bind(1, id);
  while (rows.step()) {
    for (int col = 0; col < sqlite3_column_count(rows.get()); ++col) {
      if (rows.is_null(col)) continue;
      // The text is fetched before its byte count, since fetching may convert the value and change
      // its length.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), col));
      size_t size = static_cast<size_t>(sqlite3_column_bytes(rows.get(), col));
      if (text && !platform::has_protected_form(std::string_view(text, size))) return true;
    }
  }
  return false;
}

void forget_clear_password(sqlite3* db) {
  // Needs the change already committed: SQLite refuses a checkpoint while this connection has a
  // write transaction open.
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

}  // namespace skelvane::catalogue
