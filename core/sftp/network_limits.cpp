/*
 * Derives the keepalive timing from a connection's limits and builds the messages shown when a
 * limit is hit. The figures in the messages are computed from the limits, or from the library's
 * own constant for the banner, so changing a limit changes its text too. silence_limit builds on
 * keepalive_seconds, and peer_silent_text on silence_limit, so the wait and its message agree.
 */
#include "sftp/network_limits.h"

#include <libssh2.h>

#include <algorithm>

#include "sftp/text_rules.h"

namespace skelvane::sftp {
namespace {

// "256 MB" for whole mebibytes, else the bytes.
std::string size_text(size_t bytes) {
  // 268435456 bytes divide evenly and read as 256 MB; 1572864 is one and a half mebibytes, so it
  // is given in bytes rather than rounded.
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return grouped_digits(bytes / kMiB) + " MB";
  return grouped_digits(bytes) + "바이트";
}

}  // namespace

unsigned keepalive_seconds(const NetworkLimits& limits) {
  // Whole seconds, rounded down but never under 2: 15000 ms gives 15, and 1500 ms gives 2.
  return static_cast<unsigned>(std::max<long long>(2, limits.keepalive.count() / 1000));
}

std::chrono::milliseconds silence_limit(const NetworkLimits& limits) {
  // Multiplies the rounded interval, the one really used: 2500 ms with 3 misses gives 6 s, not 7.5
  // s. The defaults give 45 s.
  return std::chrono::seconds(keepalive_seconds(limits)) * limits.keepalive_misses;
}

std::string opening_timed_out_text(const NetworkLimits& limits) {
  // Rounds up, so a limit of 200 ms reads as 1 second and not 0.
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

std::string peer_silent_text(const NetworkLimits& limits) {
  long long seconds = std::chrono::duration_cast<std::chrono::seconds>(silence_limit(limits)).count();
  return "서버가 응답하지 않습니다: " + std::to_string(seconds) +
         "초 동안 요청에도 연결 확인에도 답이 없어 기다리기를 멈췄습니다.";
}

std::string held_answers_text(const NetworkLimits& limits) {
  return "서버가 보낸 SFTP 응답이 받아 둘 수 있는 양(" + size_text(limits.held_answers) +
         ")을 넘어 연결을 끊었습니다.";
}

std::string channel_closed_text() { return "서버가 요청에 답하지 않고 SFTP 채널을 닫았습니다."; }

std::string banner_too_long_text() {
  return "서버가 로그인 중에 보낸 안내문(배너)이 너무 깁니다 (최대 " +
         grouped_digits(LIBSSH2_PACKET_MAXPAYLOAD) + "바이트): 로그인하지 못했습니다.";
}

}  // namespace skelvane::sftp
