// invoke_handler: serves one page request by its command's wrapper. Loop commands run on the
// calling thread; task commands on a thread of their own. Every request is answered once, also
// when a C++ exception escapes the command (its what() becomes the error text).
#pragma once

#include <string_view>

#include "bridge/context.h"

namespace skelvane::bridge {

// Returns false, without replying, when `name` is not a command: the caller then rejects with
// not_found_text(name).
// `reply` is taken only when the name is known.
bool invoke_handler(Context& ctx, std::string_view name, std::string_view args_json, Reply& reply);
std::string not_found_text(std::string_view name);

}  // namespace skelvane::bridge
