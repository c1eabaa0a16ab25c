// Finding and opening the user manual "Skelvane_manual.pdf".
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace skelvane::app {

// The candidate paths in search order for the given base folders.
std::vector<std::filesystem::path> manual_candidates(const std::vector<std::filesystem::path>& bases);
// open_user_manual: opens the first existing regular file among the candidates; throws Error
// "사용자 매뉴얼 PDF 파일을 찾을 수 없습니다." when none exists, or the opener's text.
void open_user_manual();

}  // namespace skelvane::app
