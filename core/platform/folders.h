// The folders the core needs from the system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace skelvane::platform {

inline constexpr const char* kAppIdentifier = "com.orbelin.skelvane";

// The user's data folder joined with the application identifier (not created here).
std::filesystem::path app_data_dir();
// The XDG download folder, else $HOME/Downloads; nullopt when neither can be resolved.
std::optional<std::filesystem::path> downloads_dir();
// HOME, or "/" when it is not set.
std::string home_dir();
// The folder that holds the running program file; nullopt when it cannot be read.
std::optional<std::filesystem::path> executable_dir();

}  // namespace skelvane::platform
