// Command functions fail by throwing `Error`: its what() is the exact text the page receives.
// Only the dispatcher turns it into a reply.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

namespace skelvane {

class Error : public std::runtime_error {
public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// The system's text for an errno value, "<message> (os error <n>)". strerror_r, since commands,
// session threads and SFTP workers fail at the same time and strerror shares one buffer.
inline std::string os_error_text(int err) {
  char buffer[256];
  std::string text = strerror_r(err, buffer, sizeof buffer);  // the GNU form: returns the message
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text + " (os error " + std::to_string(err) + ")";
}

}  // namespace skelvane
