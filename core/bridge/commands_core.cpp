/*
 * Hands page commands to the application functions: a wrapper reads its argument and handles
 * first, calls its function, then sends one reply.
 */
#include "bridge/commands_core.h"

#include "app/build_info.h"
#include "app/update_check.h"
#include "app/user_manual.h"
#include "app/window_appearance.h"

namespace skelvane::bridge {

void invoke_open_user_manual(Call& call) {
  app::open_user_manual();
  call.reply.null();
}

void invoke_set_window_transparency(Call& call) {
  double opacity = call.args.f64("opacity");
  app::AppHandle& handle = call.app();
  catalogue::DbState& db = call.db();
  app::set_window_transparency(opacity, handle, db);
  call.reply.null();
}

void invoke_app_build_date(Call& call) { call.reply.text(app::app_build_date()); }

void invoke_app_build_version(Call& call) { call.reply.text(app::app_build_version()); }

// An empty result is a rejection with null, not an error text, so the page must expect a rejection
// without a message.
void invoke_fetch_remote_version(Call& call) {
  if (auto body = app::fetch_remote_version()) {
    call.reply.text(*body);
  } else {
    call.reply.reject_null();
  }
}

}  // namespace skelvane::bridge
