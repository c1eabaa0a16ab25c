/*
 * Builds the two candidate folders from the program's own folder and gives back the first that
 * holds the module as a regular file, or nothing after one line on standard error that names the
 * folders tried.
 */
#include "shell/page_module.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/folders.h"

namespace skelvane::shell {

std::vector<std::filesystem::path> page_module_dirs(const std::filesystem::path& program_dir) {
  // parent_path() works on the text alone: /usr/bin gives /usr/lib/skelvane/web-extensions, but
  // /usr/bin/ with a trailing slash would give /usr/bin/lib/skelvane/web-extensions.
  return {program_dir / "web-extensions", program_dir.parent_path() / "lib" / "skelvane" / "web-extensions"};
}

std::optional<std::filesystem::path> find_page_module_dir() {
  // Without a path the loop is skipped and `looked` stays empty, which selects the message's other
  // wording.
  std::optional<std::filesystem::path> program_dir = platform::executable_dir();
  std::string looked;
  if (program_dir) {
    for (const std::filesystem::path& dir : page_module_dirs(*program_dir)) {
      std::error_code ec;
      // With `ec` a missing or unreadable folder counts as no match instead of throwing, so the
      // next one is still tried.
      if (std::filesystem::is_regular_file(dir / kPageModuleFile, ec)) return dir;
      looked += (looked.empty() ? "" : ", ") + dir.string();
    }
  }
  // Events then go by script call: nothing is lost, but a terminal flood is shown far slower.
  std::fprintf(stderr, "skelvane: %s is missing (looked in %s); events go to the page by script call\n",
               kPageModuleFile,
               looked.empty() ? "no folder: the program's own path is unknown" : looked.c_str());
  return std::nullopt;
}

}  // namespace skelvane::shell
