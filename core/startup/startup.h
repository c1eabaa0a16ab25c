// The core's shared state and its start-up (the setup hook). The GTK shell and skelvane-console
// both build an `AppState`, register their event sink and window, then call `setup_app`.
#pragma once

#include <memory>

#include "app/app_handle.h"
#include "bridge/context.h"
#include "catalogue/db_state.h"
#include "sftp/sftp_state.h"
#include "terminal/conn_state.h"

namespace skelvane::startup {

// Everything registered for the program's run. Never destroyed while the program runs.
struct AppState {
  terminal::ConnState conn;                // registered empty before the event loop
  sftp::SftpState sftp;                    // likewise
  std::unique_ptr<catalogue::DbState> db;  // registered by setup_app
  app::AppHandle handle;
  bridge::Context context;  // what the dispatcher hands the commands

  AppState();
};

// The setup hook: creates the data folder, opens "servers.db", prepares the schema, reads the blur
// setting, registers the catalogue and the flags and, when `handle.window` is set, gives the
// window its first appearance and starts the appearance task. Throws Error with the text of the
// failing step; the caller then ends the program with status 101.
void setup_app(AppState& state);

}  // namespace skelvane::startup
