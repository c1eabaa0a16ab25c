// Terminal wrappers: the application handle (connect only), the arguments in the command
// table's order, then the session table.
#include "bridge/commands_terminal.h"

#include <optional>
#include <string>

#include "app/app_handle.h"
#include "bridge/connect_params_arg.h"
#include "terminal/sessions.h"

namespace skelvane::bridge {

// The shared state is asked for after the arguments, so a bad argument is reported ahead of an
// unregistered session table. The reply is null: the page already holds the id, having sent it
// itself.
void invoke_connect_server(Call& call) {
  app::AppHandle& app = call.app();
  const Args& a = call.args;
  connection::ConnectParams p = connect_params_arg(a);
  uint16_t cols = a.u16("cols");
  uint16_t rows = a.u16("rows");
  terminal::ConnState& state = call.conn();
  // Takes the place of a null app.events. It is static so that a reference still held after this
  // wrapper returns points at a live object; a local would be gone by then.
  static NullEventSink nobody;
  terminal::connect_server(p, cols, rows, app.events ? *app.events : nobody, state);
  call.reply.null();
}

void invoke_write_to_server(Call& call) {
  int64_t id = call.args.i64("id");
  std::string data = call.args.text("data");
  terminal::ConnState& state = call.conn();
  terminal::write_to_server(id, data, state);
  call.reply.null();
}

void invoke_resize_server(Call& call) {
  int64_t id = call.args.i64("id");
  uint16_t cols = call.args.u16("cols");
  uint16_t rows = call.args.u16("rows");
  terminal::ConnState& state = call.conn();
  terminal::resize_server(id, cols, rows, state);
  call.reply.null();
}

void invoke_ack_from_server(Call& call) {
  int64_t id = call.args.i64("id");
  uint64_t chars = call.args.u64("chars");
  terminal::ConnState& state = call.conn();
  terminal::ack_from_server(id, chars, state);
  call.reply.null();
}

void invoke_hide_server(Call& call) {
  int64_t id = call.args.i64("id");
  bool hidden = call.args.boolean("hidden");
  terminal::ConnState& state = call.conn();
  // An empty result is kept apart from zero: nullopt replies null, while 0 replies 0 and 1500
  // replies 1500, each as a bare JSON number and not as a string.
  std::optional<uint64_t> sent = terminal::hide_server(id, hidden, state);
  if (sent) {
    call.reply.value_json(std::to_string(*sent));
  } else {
    call.reply.null();
  }
}

void invoke_disconnect_server(Call& call) {
  int64_t id = call.args.i64("id");
  terminal::ConnState& state = call.conn();
  terminal::disconnect_server(id, state);
  call.reply.null();
}

}  // namespace skelvane::bridge
