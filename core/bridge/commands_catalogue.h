// Wrappers of the catalogue commands: each reads its arguments in order, calls its function, replies.
#pragma once

#include "bridge/context.h"

namespace skelvane::bridge {

}  // namespace skelvane::bridge
