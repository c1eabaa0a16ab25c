// The manual is looked for in a fixed list of places and opened with the desktop's PDF viewer.
// The build copies it to documents/ beside the program; an installation puts it under
// <prefix>/share/skelvane/documents/.
#include "app/user_manual.h"

#include <system_error>

#include "common/error.h"
#include "platform/folders.h"
#include "platform/opener.h"

namespace skelvane::app {
namespace {

constexpr const char* kManualFile = "Skelvane_manual.pdf";
constexpr const char* kSubFolder = "documents";
constexpr const char* kResourcePrefix = "_up_";
constexpr const char* kNotFound = "사용자 매뉴얼 PDF 파일을 찾을 수 없습니다.";

void push_manual_candidates(std::vector<std::filesystem::path>& out, const std::filesystem::path& base) {
  out.push_back(base / kSubFolder / kManualFile);
  out.push_back(base / kResourcePrefix / kSubFolder / kManualFile);
  out.push_back(base / kManualFile);
}

}  // namespace

std::optional<std::filesystem::path> resource_dir() {
  std::optional<std::filesystem::path> exe = platform::executable_dir();
  if (!exe) return std::nullopt;
  return exe->parent_path() / "share" / "skelvane";
}

std::vector<std::filesystem::path> manual_bases() {
  std::vector<std::filesystem::path> bases;
  if (auto dir = resource_dir()) bases.push_back(*dir);
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (!ec) {
    bases.push_back(cwd);
    // The root folder has no parent (std::filesystem would give "/" again).
    if (cwd.has_relative_path()) bases.push_back(cwd.parent_path());
  }
  if (auto dir = platform::executable_dir()) bases.push_back(*dir);
  return bases;
}

std::vector<std::filesystem::path> manual_candidates(const std::vector<std::filesystem::path>& bases) {
  std::vector<std::filesystem::path> candidates;
  for (const auto& base : bases) push_manual_candidates(candidates, base);
  return candidates;
}

std::optional<std::filesystem::path> find_manual(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

void open_user_manual() {
  std::optional<std::filesystem::path> manual = find_manual(manual_candidates(manual_bases()));
  if (!manual) throw Error(kNotFound);
  // The path's own bytes: a Linux file name need not be valid UTF-8, and a repaired name would
  // name another file.
  platform::open_path(manual->string());
}

}  // namespace skelvane::app
