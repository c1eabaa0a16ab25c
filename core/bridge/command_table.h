// The table of every command the page can call: name, thread, wrapper.
#pragma once

#include <span>
#include <string_view>

#include "bridge/context.h"

namespace skelvane::bridge {

enum class Runs { kLoop, kTask };
using Wrapper = void (*)(Call&);

struct Command {
  std::string_view name;
  Runs runs;
  Wrapper wrapper;
};

std::span<const Command> command_table();
// Exact, case-sensitive match; null when the name is unknown.
const Command* find_command(std::string_view name);

}  // namespace skelvane::bridge
