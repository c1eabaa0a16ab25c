// Wrappers of the terminal commands: each reads its arguments in order, calls its function, replies.
#pragma once

#include "bridge/context.h"

namespace skelvane::bridge {

void invoke_connect_server(Call& call);
void invoke_write_to_server(Call& call);
void invoke_resize_server(Call& call);
void invoke_disconnect_server(Call& call);
void invoke_ack_from_server(Call& call);
void invoke_hide_server(Call& call);

}  // namespace skelvane::bridge
