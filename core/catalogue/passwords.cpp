// Stored passwords through the platform's data protection.
#include "catalogue/passwords.h"

#include "common/error.h"
#include "platform/data_protection.h"

namespace skelvane::catalogue {

std::optional<std::string> protect_password(const std::optional<std::string>& plain) {
  if (!plain) return std::nullopt;
  try {
    return platform::protect_text(*plain);
  } catch (const Error& e) {
    throw Error(std::string("비밀번호를 보호하여 저장할 수 없습니다: ") + e.what());
  }
}

std::optional<std::string> reveal_password(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  return platform::reveal_text(*stored);
}

}  // namespace skelvane::catalogue
