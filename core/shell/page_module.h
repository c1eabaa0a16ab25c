// Where the program finds its module for WebKit's web process (shell/page_extension): in a
// build folder web-extensions/ beside the program, once installed lib/skelvane/web-extensions/
// beside the program's bin/ folder. The build and the install rules put it there.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace skelvane::shell {

inline constexpr const char* kPageModuleFile = "libskelvane_page_extension.so";

// The folders looked in, in order, for a program in `program_dir`.
std::vector<std::filesystem::path> page_module_dirs(const std::filesystem::path& program_dir);
// The first of them that holds the module; nothing when none does (said on standard error).
std::optional<std::filesystem::path> find_page_module_dir();

}  // namespace skelvane::shell
