/*
 * Watches terminal output for a password prompt naming a stored account and returns that account's
 * secret, at most once per entry. feed keeps a bounded tail of the output, matches its last line
 * against the unused entries, and checks the terminal's mode last.
 */
#include "terminal/prompt_watch.h"

#include <algorithm>

namespace skelvane::terminal {
namespace {

// Kept of the output beyond the longest account name: room for a server's question after
// ssh's "(USER@HOST) ".
constexpr size_t kTailBytes = 256;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view without_trailing_blanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A server's keyboard-interactive question for a password ("Password:", "Password for ops:"),
// not one for a code or a passphrase.
bool asks_for_password(std::string_view question) {
  return question.ends_with(':') && ascii_lower(question).find("password") != std::string::npos;
}

}  // namespace

// For user "ops" and host "web1", "(ops@web1) Password:" matches, because "Password:" remains
// after the prefix; "(ops@web1) Code:" does not.
bool prompt_names_account(std::string_view line, const PasswordAccount& account) {
  line = without_trailing_blanks(line);
  if (account.user.empty()) return false;
  if (account.asker == PasswordAccount::Asker::kSudo)
    return line == "[sudo] password for " + account.user + ":";
  if (account.host.empty()) return false;
  const std::string who = account.user + "@" + account.host;
  if (line == who + "'s password:") return true;
  const std::string asked = "(" + who + ") ";
  return line.starts_with(asked) && asks_for_password(line.substr(asked.size()));
}

PromptWatcher::PromptWatcher(std::vector<StoredPassword> passwords)
    : passwords_(std::move(passwords)), typed_(passwords_.size(), false), left_(passwords_.size()) {
  size_t longest = 0;
  for (const StoredPassword& p : passwords_) {
    longest = std::max(longest, p.account.user.size() + p.account.host.size());
  }
  // Long names must not push a prompt's start out of the tail: a 10-byte user and 20-byte host
  // give 256 + 30 = 286 bytes.
  tail_bytes_ = kTailBytes + longest;
}

std::optional<std::string> PromptWatcher::feed(std::string_view text,
                                               const std::function<platform::PtyMode()>& mode) {
  if (!pending()) return std::nullopt;
  tail_.append(text);
  if (tail_.size() > tail_bytes_) {
    size_t cut = tail_.size() - tail_bytes_;
    while (cut < tail_.size() && (static_cast<unsigned char>(tail_[cut]) & 0xC0) == 0x80) ++cut;
    tail_.erase(0, cut);
  }
  std::string_view line = tail_;
  if (size_t start = line.find_last_of("\r\n"); start != std::string_view::npos)
    line.remove_prefix(start + 1);
  line = without_trailing_blanks(line);
  if (!line.ends_with(':')) return std::nullopt;
  std::optional<size_t> chosen;
  for (size_t i = 0; i < passwords_.size(); ++i) {
    if (typed_[i] || !prompt_names_account(line, passwords_[i].account)) continue;
    if (!chosen) {
      chosen = i;
    } else if (passwords_[i].secret != passwords_[*chosen].secret) {
      return std::nullopt;  // two logins ssh names alike: which one asks cannot be told
    }
  }
  if (!chosen) return std::nullopt;
  platform::PtyMode now = mode();
  // Canonical input without echo is how a password is usually read. Otherwise the tail stays, so a
  // later feed can try again.
  if (!now.canonical || now.echo) return std::nullopt;
  // The entry is spent, so a repeated prompt after a wrong password does not get it again.
  // Clearing the tail keeps this same prompt from matching another entry.
  typed_[*chosen] = true;
  --left_;
  tail_.clear();
  return passwords_[*chosen].secret;
}

}  // namespace skelvane::terminal
