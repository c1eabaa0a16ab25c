// The two points where stored passwords cross the platform's data protection: protected just
// before they are bound, opened again only when a record is built for the page.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace skelvane::catalogue {

// nullopt stays NULL; any password (the empty one too) becomes its protected form. Throws Error
// (the command then stores nothing); never falls back to the plain text.
std::optional<std::string> protect_password(const std::optional<std::string>& plain);
// NULL gives none; a protected value its plain text, or none when it cannot be opened; an older
// plain value comes back unchanged.
std::optional<std::string> reveal_password(const std::optional<std::string>& stored);

// True when a row of `select` (password columns only, ?1 bound to `id`) holds a password that an
// earlier version stored in the clear. Throws Error with SQLite's text.
bool any_clear_password(sqlite3* db, const char* select, int64_t id);
// Run once such a row has been changed or deleted: secure_delete has zeroed the old value in the
// new pages, and this copies them over the old ones in the file and empties the log, so no copy
// of the clear text stays behind. A failure is ignored: the change itself is stored.
void forget_clear_password(sqlite3* db);

}  // namespace skelvane::catalogue
