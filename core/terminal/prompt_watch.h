// Finds the password prompts in a session's output and hands out the stored passwords, each once
// and each only at a prompt that names its own account: ssh names the login it asks for
// ("USER@HOST's password: "), so a jump host that logs in without asking never has its password
// typed at the target's prompt. A prompt counts only when it ends the output and the terminal is
// in line mode with echo off, as ssh (and sudo) set it while they read a secret; a remote session
// keeps the local terminal raw, and a shell echoes, so a remote program that prints the very
// same prompt gets nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pty.h"

namespace skelvane::terminal {

// The account a stored password belongs to, as the program that asks for it names it.
struct PasswordAccount {
  enum class Asker {
    // ssh: "USER@HOST's password: ", or "(USER@HOST) " before a server's keyboard-interactive
    // question such as "Password: ".
    kSsh,
    // sudo, for the account that runs the session: "[sudo] password for USER: ".
    kSudo,
  };
  Asker asker = Asker::kSsh;
  std::string user;
  std::string host;  // as ssh prints it (ssh_prompt_host); unused for sudo
};

struct StoredPassword {
  PasswordAccount account;
  std::string secret;
};

// True when `line`, the last line of the output, is a password prompt for `account`.
bool prompt_names_account(std::string_view line, const PasswordAccount& account);

class PromptWatcher {
public:
  explicit PromptWatcher(std::vector<StoredPassword> passwords);

  bool pending() const { return left_ > 0; }
  // Adds decoded output; returns the password to type (without line feed) when the output now
  // ends in a password prompt of an account with a password not yet typed, and `mode` (asked
  // only then) says line mode with echo off. When two such passwords differ (a hop and a target
  // that ssh names alike), the prompt cannot tell which one asks, and nothing is typed.
  std::optional<std::string> feed(std::string_view text, const std::function<platform::PtyMode()>& mode);

private:
  std::vector<StoredPassword> passwords_;
  std::vector<bool> typed_;
  size_t left_ = 0;
  size_t tail_bytes_ = 0;  // enough for the longest prompt of any account here
  std::string tail_;       // the end of the output, cut at a character boundary
};

}  // namespace skelvane::terminal
