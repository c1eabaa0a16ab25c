#include "terminal/prompt_watch.h"

namespace skelvane::terminal {
namespace {

constexpr size_t kTailBytes = 256;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool ends_in_password_prompt(std::string_view tail) {
  size_t end = tail.find_last_not_of(" \t");
  if (end == std::string_view::npos || tail[end] != ':') return false;
  std::string_view line = tail.substr(0, end + 1);
  size_t start = line.find_last_of("\r\n");
  if (start != std::string_view::npos) line.remove_prefix(start + 1);
  // Only letters A-Z fold onto the ASCII patterns, so ASCII folding equals full folding here.
  std::string lower = ascii_lower(line);
  return lower.find("password:") != std::string::npos || lower.find("password for") != std::string::npos ||
         lower.find("passphrase") != std::string::npos;
}

PromptWatcher::PromptWatcher(std::vector<std::string> passwords) : passwords_(std::move(passwords)) {}

std::optional<std::string> PromptWatcher::feed(std::string_view text,
                                               const std::function<platform::PtyMode()>& mode) {
  if (!pending()) return std::nullopt;
  tail_.append(text);
  if (tail_.size() > kTailBytes) {
    size_t cut = tail_.size() - kTailBytes;
    while (cut < tail_.size() && (static_cast<unsigned char>(tail_[cut]) & 0xC0) == 0x80) ++cut;
    tail_.erase(0, cut);
  }
  if (!ends_in_password_prompt(tail_)) return std::nullopt;
  platform::PtyMode now = mode();
  if (!now.canonical || now.echo) return std::nullopt;
  tail_.clear();
  return passwords_[next_++];
}

}  // namespace skelvane::terminal
