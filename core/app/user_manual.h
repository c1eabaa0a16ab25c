// Finding and opening the user manual "Skelvane_manual.pdf".
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace skelvane::app {

// The application's resource folder: "share/skelvane" beside the program's folder, so
// <prefix>/bin/skelvane finds <prefix>/share/skelvane. nullopt when the program file is unknown.
std::optional<std::filesystem::path> resource_dir();
// The base folders in search order: resource folder, working folder, its parent, program folder;
// a base that cannot be determined is left out.
std::vector<std::filesystem::path> manual_bases();
// The candidate paths in search order for the given base folders.
std::vector<std::filesystem::path> manual_candidates(const std::vector<std::filesystem::path>& bases);
// The first candidate that is an existing regular file (links followed), or nullopt.
std::optional<std::filesystem::path> find_manual(const std::vector<std::filesystem::path>& candidates);
// open_user_manual: opens the first existing regular file among the candidates; throws Error
// "사용자 매뉴얼 PDF 파일을 찾을 수 없습니다." when none exists, or the opener's text.
void open_user_manual();

}  // namespace skelvane::app
