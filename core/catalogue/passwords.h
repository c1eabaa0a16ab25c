// The two points where stored passwords cross the platform's data protection: protected just
// before they are bound, opened again only when a record is built for the page.
#pragma once

#include <optional>
#include <string>

namespace skelvane::catalogue {

// nullopt stays NULL; any password (the empty one too) becomes its protected form. Throws Error
// (the command then stores nothing); never falls back to the plain text.
std::optional<std::string> protect_password(const std::optional<std::string>& plain);
// NULL gives none; a protected value its plain text, or none when it cannot be opened; an older
// plain value comes back unchanged.
std::optional<std::string> reveal_password(const std::optional<std::string>& stored);

}  // namespace skelvane::catalogue
