// Wrappers of the application core's own commands.
#pragma once

#include "bridge/context.h"

namespace skelvane::bridge {

void invoke_open_user_manual(Call& call);
void invoke_set_window_transparency(Call& call);
void invoke_app_build_date(Call& call);
void invoke_app_build_version(Call& call);
void invoke_fetch_remote_version(Call& call);

}  // namespace skelvane::bridge
