// Finds the password prompts of the local ssh in a session's output and hands out the stored
// passwords, each once, first one first. A prompt counts only when it ends the output and the
// terminal is in line mode with echo off, as ssh (and sudo) set it while they read a secret;
// a remote session keeps the local terminal raw, and a shell echoes, so text that merely says
// "password" there gets nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pty.h"

namespace skelvane::terminal {

class PromptWatcher {
public:
  explicit PromptWatcher(std::vector<std::string> passwords);

  bool pending() const { return next_ < passwords_.size(); }
  // Adds decoded output; returns the password to type (without line feed) when the output now
  // ends in a password prompt and `mode` (asked only then) says line mode with echo off.
  std::optional<std::string> feed(std::string_view text, const std::function<platform::PtyMode()>& mode);

private:
  std::vector<std::string> passwords_;
  size_t next_ = 0;
  std::string tail_;  // the last 256 bytes of output, cut at a character boundary
};

// True when the last line of `tail` holds "password:", "password for" or "passphrase" (any
// letter case) and the line ends with ":" and optional blanks.
bool ends_in_password_prompt(std::string_view tail);

}  // namespace skelvane::terminal
