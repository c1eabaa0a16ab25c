// The fixed application configuration: identity, the one window "main" and the page files.
// A constant of the program, built once at start; nothing of it is read from outside.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/page_assets.h"

namespace skelvane::config {

struct WindowSettings {
  std::string label = "main";
  std::string page = "index.html";       // loaded from the local origin at "/index.html"
  std::string title = "Skelvane 1.0.7";  // kept for the whole run
  int width = 1200;
  int height = 800;
  bool centred = false;  // the system places the window
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
  bool transparent = true;
  uint8_t background[4] = {0, 0, 0, 0};  // RGBA, fully transparent
  bool takes_file_drops = true;          // delivered to the page as the shell's drop events
  bool zoom_keys = false;
  bool private_browsing = false;  // local storage must survive a restart
};

struct PackageInfo {
  std::string name = "Skelvane";
  std::string version = "1.0.7";
  std::string authors = "Orbelin";
  std::string description = "Skelvane - SSH Terminal Manager";
  std::string short_name = "skelvane";
  std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                    "icons/icon.icns", "icons/icon.ico"};
};

struct AppContext {
  std::string product_name = "Skelvane";
  std::string version = "1.0.7";
  std::string identifier = "com.orbelin.skelvane";  // names the application data folder
  std::string scheme = "skelvane";                  // the page's origin: skelvane://localhost/
  std::string host = "localhost";
  std::vector<WindowSettings> windows;
  PackageInfo package;
  // Plugin name -> JSON settings text; exactly one entry, the dialog plugin's null.
  std::vector<std::pair<std::string, std::string>> plugin_settings;
  bool inject_shell_object = true;
  PageAssetTable assets;

  explicit AppContext(PageAssetTable table) : assets(table) {}
  // The origin every page file and message must come from, "skelvane://localhost".
  std::string origin() const { return scheme + "://" + host; }
  // The address of the window's document, "skelvane://localhost/index.html".
  std::string start_url(const WindowSettings& window) const { return origin() + "/" + window.page; }
};

// Builds the configuration around the embedded page files. Cannot fail.
AppContext build_app_context(PageAssetTable assets);

}  // namespace skelvane::config
