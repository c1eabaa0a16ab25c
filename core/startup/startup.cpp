// The setup hook: catalogue, blur flag, first appearance.
#include "startup/startup.h"

#include <filesystem>

#include "app/window_appearance.h"
#include "platform/folders.h"
#include "platform/private_files.h"

namespace skelvane::startup {

AppState::AppState() {
  context.conn = &conn;
  context.sftp = &sftp;
  context.app = &handle;
}

void setup_app(AppState& state) {
  std::filesystem::path dir = platform::app_data_dir();
  platform::make_private_folder(dir);  // 0700: the catalogue names hosts, users and key files

  catalogue::DbHandle db = catalogue::open_database(dir / "servers.db");
  catalogue::init_database(db.get());  // on failure `db` closes the connection
  bool blur = app::read_blur_setting(db.get());

  state.db = std::make_unique<catalogue::DbState>();
  state.db->db = std::move(db);
  state.context.db = state.db.get();
  state.handle.blur = std::make_shared<std::atomic<bool>>(blur);

  if (state.handle.window) {
    if (blur) {
      app::apply_blur(*state.handle.window);
    } else {
      app::remove_blur(*state.handle.window);
    }
    state.handle.focus = std::make_shared<std::atomic<bool>>(true);
    app::start_reapply_blur_task(state.handle);
  }
}

}  // namespace skelvane::startup
