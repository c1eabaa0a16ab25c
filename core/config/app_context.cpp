// The one configuration value of the program.
#include "config/app_context.h"

namespace skelvane::config {

AppContext build_app_context(PageAssetTable assets) {
  AppContext context(assets);
  context.windows.emplace_back();
  context.plugin_settings.emplace_back("dialog", "null");
  return context;
}

}  // namespace skelvane::config
