// The page's grant: which of the shell's built-in operations the page of window "main" may
// call, and the address scope of the opener. Fixed at build time; the program's own commands
// are not checked against it.
#pragma once

#include <string_view>

namespace skelvane::config {

// Built-in operations are named "shell:AREA|OPERATION"; no command name contains ':'.
inline constexpr std::string_view kShellOperationPrefix = "shell:";

// True when the operation ("AREA|OPERATION", without the prefix) is granted to the page of the
// window labelled `window_label`.
bool shell_operation_granted(std::string_view window_label, std::string_view operation);

// True when the opener may open `address`: it matches "mailto:*", "tel:*", "http://*" or
// "https://*" exactly as given ('*' any run of characters, letter case significant).
bool opener_scope_allows(std::string_view address);

// '*' stands for any run of characters; every other character must match exactly.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace skelvane::config
