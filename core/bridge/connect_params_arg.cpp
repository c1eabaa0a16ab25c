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
  p.tunnel_enabled = a.boolean("tunnelEnabled");
  p.tunnel_host = a.opt_text("tunnelHost");
  p.tunnel_port = a.opt_u16("tunnelPort");
  p.tunnel_user = a.opt_text("tunnelUser");
  p.tunnel_auth_type = a.opt_text("tunnelAuthType");
  p.tunnel_password = a.opt_text("tunnelPassword");
  p.tunnel_key_path = a.opt_text("tunnelKeyPath");
  return p;
}

}  // namespace skelvane::bridge
