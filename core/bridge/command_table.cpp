// Every command of the page, listed by hand, grouped by area. A name missing here is unknown to
// the page ("Command {} not found").
#include "bridge/command_table.h"

#include "bridge/commands_catalogue.h"
#include "bridge/commands_core.h"
#include "bridge/commands_sftp.h"
#include "bridge/commands_terminal.h"

namespace skelvane::bridge {
namespace {

constexpr Command kCommands[] = {
    // Catalogue.

    // Terminal sessions.

    // SFTP connections and local files.

    // Application core.
    {"open_user_manual", Runs::kLoop, invoke_open_user_manual},
    {"set_window_transparency", Runs::kLoop, invoke_set_window_transparency},
    {"app_build_date", Runs::kLoop, invoke_app_build_date},
    {"app_build_version", Runs::kLoop, invoke_app_build_version},
    {"fetch_remote_version", Runs::kTask, invoke_fetch_remote_version},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace skelvane::bridge
