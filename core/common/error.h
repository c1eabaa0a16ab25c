// Command functions fail by throwing `Error`: its what() is the exact text the page receives.
// Only the dispatcher turns it into a reply.
#pragma once

#include <stdexcept>
#include <string>

namespace skelvane {

class Error : public std::runtime_error {
public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace skelvane
