// Per-user protection of small secrets at rest: AES-256-GCM with a random 96-bit nonce per value,
// written as text (a fixed prefix and Base64). The 32-byte key lives in a file of its own, mode
// 0600, in the user's config folder, created once; nothing here knows what the secrets are for.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skelvane::platform {

using ProtectionKey = std::array<uint8_t, 32>;

// Every protected value starts with this text; a value without it was never protected.
inline constexpr std::string_view kProtectedPrefix = "skelvane-gcm1:";

// g_get_user_config_dir()/com.orbelin.skelvane/protection.key
std::filesystem::path protection_key_file();

// Reads the key file, or creates it (folder 0700, file 0600) when missing. Two processes racing
// here end with the same key: the file appears complete, under its name, exactly once.
// Throws Error when the key cannot be read or made (a damaged key file is never replaced).
ProtectionKey load_or_create_key(const std::filesystem::path& file);

bool has_protected_form(std::string_view stored);

// The protected form of `plain` under the user's key (loaded once per process). Throws Error;
// never returns the plain text.
std::string protect_text(std::string_view plain);
// A protected value opened again; nullopt when it cannot be opened (other key, damaged text).
// A value without the prefix is returned unchanged.
std::optional<std::string> reveal_text(std::string_view stored);

// The same with an explicit key.
std::string protect_text(const ProtectionKey& key, std::string_view plain);
std::optional<std::string> reveal_text(const ProtectionKey& key, std::string_view stored);

}  // namespace skelvane::platform
