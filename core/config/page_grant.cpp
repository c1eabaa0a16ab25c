// The grant table: the read and listener operations of the core areas, the dialog and opener
// defaults, and the three appearance setters. Window setters (title, size, position, close...)
// are deliberately absent.
#include "config/page_grant.h"

#include <algorithm>
#include <array>

namespace skelvane::config {
namespace {

// Must stay equal to the default label in WindowSettings, also "main". If either changed alone,
// every built-in operation would be refused to the page.
constexpr std::string_view kGrantedWindow = "main";

// The size is written out and must change together with the list. One entry too many does not
// compile, but with one too few the last element would be an empty view, and an empty operation
// name would then count as granted. The group counts in the comments add up to 96.
constexpr std::array<std::string_view, 96> kGranted = {
    // application (7)
    "app|bundle_type",
    "app|identifier",
    "app|name",
    "app|version",
    "app|shell_version",
    "app|listen",
    "app|unlisten",
    // dialog (3)
    "dialog|message",
    "dialog|open",
    "dialog|save",
    // event (4)
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    // image (5)
    "image|from_bytes",
    "image|from_path",
    "image|new",
    "image|pixels",
    "image|size",
    // menu (22)
    "menu|new",
    "menu|new_default",
    "menu|append",
    "menu|insert",
    "menu|prepend",
    "menu|remove",
    "menu|remove_at",
    "menu|get",
    "menu|items",
    "menu|popup",
    "menu|set_accelerator",
    "menu|set_checked",
    "menu|set_enabled",
    "menu|set_icon",
    "menu|set_text",
    "menu|is_checked",
    "menu|is_enabled",
    "menu|text",
    "menu|install_as_app_menu",
    "menu|install_as_help_menu",
    "menu|install_as_window_menu",
    "menu|install_as_windows_menu",
    // opener (2)
    "opener|open_url",
    "opener|reveal_item",
    // path (8)
    "path|base_name",
    "path|folder_name",
    "path|extension",
    "path|is_absolute",
    "path|join",
    "path|normalize",
    "path|resolve",
    "path|known_folder",
    // resources (1)
    "resources|close",
    // tray (11)
    "tray|new",
    "tray|get",
    "tray|remove",
    "tray|set_icon",
    "tray|set_icon_as_template",
    "tray|set_menu",
    "tray|set_menu_on_left_click",
    "tray|set_temp_folder",
    "tray|set_title",
    "tray|set_tooltip",
    "tray|set_visible",
    // webview (5)
    "webview|list",
    "webview|toggle_devtools",
    "webview|set_background_color",
    "webview|position",
    "webview|size",
    // window (28)
    "window|monitors",
    "window|current_monitor",
    "window|primary_monitor",
    "window|monitor_at_point",
    "window|cursor_position",
    "window|list",
    "window|inner_position",
    "window|outer_position",
    "window|inner_size",
    "window|outer_size",
    "window|scale_factor",
    "window|theme",
    "window|title",
    "window|is_always_on_top",
    "window|is_closable",
    "window|is_decorated",
    "window|is_enabled",
    "window|is_focused",
    "window|is_fullscreen",
    "window|is_maximizable",
    "window|is_maximized",
    "window|is_minimizable",
    "window|is_minimized",
    "window|is_resizable",
    "window|is_visible",
    "window|toggle_maximize_from_title_bar",
    "window|set_effects",
    "window|set_background_color",
};

constexpr std::array<std::string_view, 4> kOpenerScope = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

bool shell_operation_granted(std::string_view window_label, std::string_view operation) {
  if (window_label != kGrantedWindow) return false;
  // Names are compared whole, so an operation still carrying its "shell:" prefix is refused, and
  // so is "window|set_title", although "window|title" is listed.
  return std::find(kGranted.begin(), kGranted.end(), operation) != kGranted.end();
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy match with one back-tracking point: the last '*' seen.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a '*' in the pattern stays a wildcard even where
    // the text itself has a '*'.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and matching restarts behind it. With
      // "a*bc" and "abbc", the first "b" fits but the second is not "c", so the '*' takes the
      // first "b" and "bc" then fits the rest.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool opener_scope_allows(std::string_view address) {
  return std::any_of(kOpenerScope.begin(), kOpenerScope.end(),
                     [&](std::string_view pattern) { return wildcard_match(pattern, address); });
}

}  // namespace skelvane::config
