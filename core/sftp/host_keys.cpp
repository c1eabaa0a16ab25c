#include "sftp/host_keys.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <sstream>
#include <vector>

#include "common/error.h"
#include "common/unique_fd.h"
#include "platform/folders.h"
#include "platform/write_all.h"
#include "sftp/ssh_errors.h"

namespace skelvane::sftp {
namespace {

std::string base64(const unsigned char* data, size_t size, bool padded) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  if (!padded) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

bool unbase64(const std::string& text, std::string& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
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

// One host pattern of a known_hosts line: a plain name or a hashed "|1|salt|hash" one.
bool pattern_matches(const std::string& pattern, const std::string& name) {
  if (pattern.rfind("|1|", 0) == 0) {
    size_t bar = pattern.find('|', 3);
    std::string salt, hash;
    if (bar == std::string::npos || !unbase64(pattern.substr(3, bar - 3), salt) ||
        !unbase64(pattern.substr(bar + 1), hash)) {
      return false;
    }
    return hmac_sha1(salt, name) == hash;
  }
  return pattern == name;  // wildcards and negations never match exactly
}

bool line_names_host(const std::string& hosts, const std::string& name) {
  size_t start = 0;
  while (start <= hosts.size()) {
    size_t comma = hosts.find(',', start);
    if (comma == std::string::npos) comma = hosts.size();
    if (pattern_matches(hosts.substr(start, comma - start), name)) return true;
    start = comma + 1;
  }
  return false;
}

bool plain_name_is_safe(const std::string& name) {
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%' || c == '[' ||
          c == ']')) {
      return false;
    }
  }
  return !name.empty();
}

// The host field written for a new key: plain when it is a simple name, hashed otherwise, so a
// host text with blanks or commas can never break the line.
std::string stored_host_field(const std::string& name) {
  if (plain_name_is_safe(name)) return name;
  unsigned char salt[20];
  RAND_bytes(salt, sizeof salt);
  std::string salt_text(reinterpret_cast<char*>(salt), sizeof salt);
  std::string hash = hmac_sha1(salt_text, name);
  return "|1|" + base64(salt, sizeof salt, true) + "|" +
         base64(reinterpret_cast<const unsigned char*>(hash.data()), hash.size(), true);
}

std::string key_type_name(const std::string& blob) {
  if (blob.size() < 4) return "unknown";
  uint32_t n = (uint32_t(uint8_t(blob[0])) << 24) | (uint32_t(uint8_t(blob[1])) << 16) |
               (uint32_t(uint8_t(blob[2])) << 8) | uint32_t(uint8_t(blob[3]));
  if (n == 0 || n > blob.size() - 4) return "unknown";
  return blob.substr(4, n);
}

std::string display_host(const std::string& host, uint16_t port) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string read_all(int fd) {
  std::string text;
  char buf[16384];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errno;
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

}  // namespace

std::filesystem::path host_key_store_path() { return platform::app_data_dir() / "known_hosts"; }

std::string known_hosts_name(const std::string& host, uint16_t port) {
  return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

void check_host_key(LIBSSH2_SESSION* session, const std::string& host, uint16_t port) {
  size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session, &length, &type);
  if (!key || length == 0) throw Error("호스트 키를 받지 못했습니다: " + display_host(host, port));
  std::string blob(key, length);
  const char* hash = libssh2_hostkey_hash(session, LIBSSH2_HOSTKEY_HASH_SHA256);
  std::string fingerprint =
      hash ? "SHA256:" + base64(reinterpret_cast<const unsigned char*>(hash), 32, false) : "?";

  std::filesystem::path path = host_key_store_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd) {
    throw Error("호스트 키 저장소를 열 수 없습니다 (" + path.string() + "): " + os_error_text(errno));
  }
  // One check-and-append at a time, also across processes, so two first connects to one host
  // cannot store two keys.
  while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string text;
  try {
    text = read_all(fd.get());
  } catch (int err) {
    throw Error("호스트 키 저장소를 읽을 수 없습니다 (" + path.string() + "): " + os_error_text(err));
  }

  const std::string name = known_hosts_name(host, port);
  bool mismatch = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string hosts, stored_type, data;
    if (!(fields >> hosts >> stored_type >> data) || hosts[0] == '#' || hosts[0] == '@') continue;
    if (!line_names_host(hosts, name)) continue;
    std::string stored;
    if (unbase64(data, stored) && stored == blob) return;
    mismatch = true;
  }
  if (mismatch) {
    throw Error("호스트 키가 바뀌었습니다: " + display_host(host, port) + " 서버가 보낸 키(" +
                key_type_name(blob) + " " + fingerprint +
                ")가 저장된 키와 다르므로 연결을 거부했습니다. 서버 키가 정말 바뀐 것이라면 " +
                path.string() + "에서 이 호스트의 줄을 지운 뒤 다시 연결하세요.");
  }
  std::string entry = stored_host_field(name) + " " + key_type_name(blob) + " " +
                      base64(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), true) + "\n";
  if (!text.empty() && text.back() != '\n') entry.insert(entry.begin(), '\n');
  if (int err = platform::write_all(fd.get(), entry)) {
    throw Error("호스트 키를 저장할 수 없습니다 (" + path.string() +
                "): " + os_error_text(err == platform::kWroteNothing ? EIO : err));
  }
}

}  // namespace skelvane::sftp
