/*
 * Reads known_hosts text into entries, tells whether an entry's host field names a given host, and
 * builds the host field and base64 text of a new line. parse_known_hosts splits the lines and
 * decodes their keys; names_host then walks the comma-separated patterns, handing hashed ones to
 * hash_matches and the others to wildcard_matches. host_field_for writes names that could be
 * mistaken for syntax in the hashed form that hash_matches reads back.
 */
#include "sftp/known_hosts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <sstream>

namespace skelvane::sftp {
namespace {

bool unbase64(const std::string& text, std::string& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes, which have to be cut off: "QQ==" gives n = 3 and
  // pad = 2, leaving the one byte "A".
  size_t pad = text.size() - text.find_last_not_of('=') - 1;
  out.resize(static_cast<size_t>(n) - pad);
  return true;
}

std::string hmac_sha1(const std::string& key, const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &length);
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
  // undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "*" any run of characters, "?" any one; `name` and `pattern` already in lower case.
bool wildcard_matches(std::string_view name, std::string_view pattern) {
  // `star` is the place of the last "*" and `resume` the point in the name up to which it has
  // swallowed. On a mismatch it swallows one more character and matching starts again behind it:
  // for "abcb" and "*b", the first "b" leaves "cb" over, so the star grows to "abc" and the last
  // "b" matches.
  size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A hashed name: HMAC-SHA1 of the name under the salt. OpenSSH hashes the name in lower case;
// earlier versions of this program hashed it as the user typed it.
bool hash_matches(std::string_view pattern, const std::string& name) {
  // The search starts behind the "|1|" that the caller has checked, so it finds the bar between
  // salt and hash: in "|1|c2E=|aGE=" that is index 7, and the salt text is the four characters
  // from index 3.
  size_t bar = pattern.find('|', 3);
  std::string salt, hash;
  if (bar == std::string_view::npos || !unbase64(std::string(pattern.substr(3, bar - 3)), salt) ||
      !unbase64(std::string(pattern.substr(bar + 1)), hash)) {
    return false;
  }
  return hmac_sha1(salt, name) == hash || hmac_sha1(salt, lower(name)) == hash;
}

// Blanks, commas, "*", "?", "!", "|", "#" and "@" mean something in a known_hosts line, so a name
// holding one is not written as it stands. A newline in it would even start a line of its own.
bool plain_name_is_safe(const std::string& name) {
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%' || c == '[' ||
          c == ']')) {
      return false;
    }
  }
  return !name.empty();
}

KnownHostsMarker marker_of(const std::string& field) {
  return field == "@revoked" ? KnownHostsMarker::kRevoked : KnownHostsMarker::kOther;
}

}  // namespace

std::vector<KnownHostsLine> parse_known_hosts(std::string_view text) {
  std::vector<KnownHostsLine> out;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first, type, data;
    if (!(fields >> first) || first[0] == '#') continue;
    KnownHostsLine entry;
    if (first[0] == '@') {
      entry.marker = marker_of(first);
      if (!(fields >> entry.hosts)) continue;
    } else {
      entry.hosts = first;
    }
    if (!(fields >> type >> data)) continue;
    // The entry stays, with an empty key that equals no server's key. An unmarked line for the
    // host therefore still counts as a different key, and the host does not pass for unseen.
    if (!unbase64(data, entry.key)) entry.key.clear();
    out.push_back(std::move(entry));
  }
  return out;
}

bool names_host(std::string_view hosts, const std::string& name) {
  const std::string lowered = lower(name);
  bool named = false;
  size_t start = 0;
  // The last pattern moves `start` to one past the size, which ends the loop: "a,b" gives starts
  // 0, 2 and 4.
  while (start <= hosts.size()) {
    size_t comma = std::min(hosts.find(',', start), hosts.size());
    std::string_view pattern = hosts.substr(start, comma - start);
    start = comma + 1;
    bool negated = pattern.starts_with('!');
    if (negated) pattern.remove_prefix(1);
    // hash_matches gets the name as typed because it tries both spellings itself.
    bool matches =
        pattern.starts_with("|1|") ? hash_matches(pattern, name) : wildcard_matches(lowered, lower(pattern));
    if (matches && negated) return false;  // a negated match overrides every other pattern
    // A match does not end the loop, since a negated pattern may follow: "h*,!h1" does not name
    // "h1".
    named = named || matches;
  }
  return named;
}

std::string host_field_for(const std::string& name) {
  if (plain_name_is_safe(name)) return name;
  unsigned char salt[20];
  RAND_bytes(salt, sizeof salt);
  std::string salt_text(reinterpret_cast<char*>(salt), sizeof salt);
  return "|1|" + base64(salt_text) + "|" + base64(hmac_sha1(salt_text, name));
}

std::string base64(std::string_view bytes, bool padded) {
  // Four characters for each started group of three bytes, and one more for the NUL that
  // EVP_EncodeBlock adds: 32 bytes need 45, and the resize to n = 44 drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  if (!padded) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

}  // namespace skelvane::sftp
