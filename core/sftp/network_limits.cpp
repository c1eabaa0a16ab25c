#include "sftp/network_limits.h"

#include "sftp/text_rules.h"

namespace skelvane::sftp {
namespace {

// "256 MB" for whole mebibytes, else the bytes.
std::string size_text(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return grouped_digits(bytes / kMiB) + " MB";
  return grouped_digits(bytes) + "바이트";
}

}  // namespace

std::string opening_timed_out_text(const NetworkLimits& limits) {
  long long seconds = (limits.opening.count() + 999) / 1000;
  return "서버가 " + std::to_string(seconds) + "초 안에 연결 절차를 마치지 않았습니다.";
}

std::string too_many_entries_text(const NetworkLimits& limits) {
  return "폴더 항목이 너무 많습니다 (최대 " + grouped_digits(limits.listing_entries) +
         "개): 목록을 읽다가 멈췄습니다.";
}

std::string too_many_name_bytes_text(const NetworkLimits& limits) {
  return "폴더 항목의 이름이 너무 깁니다 (모두 합쳐 최대 " + size_text(limits.listing_bytes) +
         "): 목록을 읽다가 멈췄습니다.";
}

std::string command_output_too_long_text(const NetworkLimits& limits) {
  return "명령의 출력이 너무 깁니다 (최대 " + size_text(limits.command_output) + "): 읽다가 멈췄습니다.";
}

std::string tree_too_deep_text(const NetworkLimits& limits) {
  return "삭제를 멈췄습니다: 폴더가 " + grouped_digits(limits.delete_depth) +
         "단계보다 깊습니다 (서버가 폴더 안에 같은 폴더를 거듭 보여 주는 것일 수 있습니다).";
}

}  // namespace skelvane::sftp
