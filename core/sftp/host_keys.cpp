/*
 * Decides whether a server's host key is accepted, by comparing it with the lines of a known_hosts
 * file, and appends a line when the host has none. check_host_key takes the key from the session,
 * opens and locks the store, reads it whole and asks verdict for the outcome; it then returns,
 * throws or appends. The lock is taken before the read and goes with the descriptor, so the append
 * still belongs to the text that was judged.
 */
#include "sftp/host_keys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/error.h"
#include "common/unique_fd.h"
#include "platform/folders.h"
#include "platform/write_all.h"
#include "sftp/known_hosts.h"
#include "sftp/ssh_errors.h"

namespace skelvane::sftp {
namespace {

// A key blob opens with a four-byte big-endian length and then the type name: bytes 0 0 0 11
// followed by "ssh-ed25519" give that name. A length of zero, or one that runs past the blob,
// gives "unknown" instead of a read beyond its end.
std::string key_type_name(const std::string& blob) {
  if (blob.size() < 4) return "unknown";
  uint32_t n = (uint32_t(uint8_t(blob[0])) << 24) | (uint32_t(uint8_t(blob[1])) << 16) |
               (uint32_t(uint8_t(blob[2])) << 8) | uint32_t(uint8_t(blob[3]));
  if (n == 0 || n > blob.size() - 4) return "unknown";
  return blob.substr(4, n);
}

// For messages only. A colon marks an IPv6 address, which is bracketed to keep the port apart:
// "::1" and 22 give "[::1]:22".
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
    // Thrown as a bare int, which check_host_key catches to add the path and the system's text.
    if (n < 0) throw errno;
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

enum class Verdict { kKnown, kUnseen, kChanged, kRevoked };

// What the store's lines say of `key` for `name`. A revoked key is refused whatever the other
// lines say; @cert-authority lines name no key (the library offers no host certificates).
Verdict verdict(const std::vector<KnownHostsLine>& lines, const std::string& name, const std::string& key) {
  // Only a matching revoked line ends the loop early, since one may follow a line that accepts the
  // key. A known key wins over a changed one, so a host with two stored keys may show either.
  bool known = false, changed = false;
  for (const KnownHostsLine& line : lines) {
    if (line.marker == KnownHostsMarker::kOther || !names_host(line.hosts, name)) continue;
    if (line.marker == KnownHostsMarker::kRevoked) {
      if (line.key == key) return Verdict::kRevoked;
    } else if (line.key == key) {
      known = true;
    } else {
      changed = true;
    }
  }
  return known ? Verdict::kKnown : changed ? Verdict::kChanged : Verdict::kUnseen;
}

}  // namespace

std::filesystem::path host_key_store_path() { return platform::app_data_dir() / "known_hosts"; }

// The port appears only when it is not 22, as OpenSSH writes it: "h" with 22 stays "h", with 2222
// it becomes "[h]:2222". Lookup and append must both use this form, or a stored key would not be
// found again.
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
  // The hash is 32 raw bytes that may contain zeros, so its length is given. The fingerprint
  // serves the messages only; the verdict compares whole blobs.
  std::string fingerprint = hash ? "SHA256:" + base64(std::string_view(hash, 32), false) : "?";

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
  const std::string shown_key = key_type_name(blob) + " " + fingerprint;
  switch (verdict(parse_known_hosts(text), name, blob)) {
    case Verdict::kKnown:
      return;
    case Verdict::kRevoked:
      throw Error("호스트 키가 폐기되었습니다: " + display_host(host, port) + " 서버가 보낸 키(" + shown_key +
                  ")는 " + path.string() + "에 @revoked로 적힌 키이므로 연결을 거부했습니다.");
    case Verdict::kChanged:
      throw Error("호스트 키가 바뀌었습니다: " + display_host(host, port) + " 서버가 보낸 키(" + shown_key +
                  ")가 저장된 키와 다르므로 연결을 거부했습니다. 서버 키가 정말 바뀐 것이라면 " +
                  path.string() + "에서 이 호스트의 줄을 지운 뒤 다시 연결하세요.");
    case Verdict::kUnseen:
      break;
  }
  std::string entry = host_field_for(name) + " " + key_type_name(blob) + " " + base64(blob) + "\n";
  // A store whose last line lacks its newline would otherwise run together with the new entry, and
  // neither could be read back properly.
  if (!text.empty() && text.back() != '\n') entry.insert(entry.begin(), '\n');
  if (int err = platform::write_all(fd.get(), entry)) {
    throw Error("호스트 키를 저장할 수 없습니다 (" + path.string() +
                "): " + os_error_text(err == platform::kWroteNothing ? EIO : err));
  }
}

}  // namespace skelvane::sftp
