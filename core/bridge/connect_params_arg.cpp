/*
 * Fills one ConnectParams from a call's arguments, the server's own fields first and the jump
 * host's after them. The order of the reads decides which of several bad arguments gets reported,
 * so moving a line changes the error text.
 */
#include "bridge/connect_params_arg.h"

namespace skelvane::bridge {

connection::ConnectParams connect_params_arg(const Args& a) {
  connection::ConnectParams p;
  p.id = a.i64("id");
  p.host = a.text("host");
  p.port = a.u16("port");
  p.user = a.text("user");
  p.auth_type = a.text("authType");
  p.password = a.opt_text("password");
  p.key_path = a.opt_text("keyPath");
  p.tunnel.enabled = a.boolean("tunnelEnabled");
  p.tunnel.host = a.opt_text("tunnelHost");
  p.tunnel.port = a.opt_u16("tunnelPort");
  p.tunnel.user = a.opt_text("tunnelUser");
  p.tunnel.auth_type = a.opt_text("tunnelAuthType");
  p.tunnel.password = a.opt_text("tunnelPassword");
  p.tunnel.key_path = a.opt_text("tunnelKeyPath");
  return p;
}

}  // namespace skelvane::bridge
