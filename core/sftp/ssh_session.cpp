/*
 * Opens an authenticated SSH session, either straight to the server or through a jump host. A
 * direct opening resolves the name, tries its addresses in turn, then runs handshake, host key
 * check and login on the connected socket. A tunnelled opening does this for the jump host first,
 * hands that session to open_tunnel and repeats the SSH steps over the socket it gives back. One
 * OpeningWatch spans both legs, so connecting is bounded by the time it has left, and failures
 * surface as Error.
 */
#include "sftp/ssh_session.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "common/error.h"
#include "sftp/host_keys.h"
#include "sftp/opening_watch.h"
#include "sftp/ssh_errors.h"
#include "sftp/tunnel.h"

namespace skelvane::sftp {
namespace {

// Keepalive probes and a user time-out let the kernel fail a socket whose peer went silent,
// so no blocking call waits for ever on a dead network; the user time-out is twice what the SSH
// keepalives allow, so they find a silent server first, with their own text.
void set_socket_options(int fd, const NetworkLimits& limits) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // Probing starts after 15 idle seconds and repeats every 5. A nonzero TCP_USER_TIMEOUT, set
  // below, takes over from the probe count in deciding when the kernel gives up.
  int idle = 15, interval = 5, count = 3;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  unsigned int user_timeout = static_cast<unsigned int>(2 * silence_limit(limits).count());
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout);
}

// Connects one address within `limit`; returns 0 or the errno.
int connect_address(const addrinfo* ai, const NetworkLimits& limits, std::chrono::milliseconds limit,
                    UniqueFd& out) {
  // Non-blocking, so that connect returns at once and the poll below can bound the wait.
  UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
  if (!fd) return errno;
  if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd.get(), POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return ETIMEDOUT;
    if (rc < 0) return errno;
    // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return err;
  }
  // The caller gets a blocking socket again.
  int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  set_socket_options(fd.get(), limits);
  // `out` is set on success alone; on the earlier returns `fd` closes the failed socket itself.
  out = std::move(fd);
  return 0;
}

}  // namespace

void ensure_libssh2_started() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

// Resolves `host` to addresses of either IP family and leaves the connecting to the overload
// below.
UniqueFd tcp_connect(const std::string& host, uint16_t port, const NetworkLimits& limits,
                     const OpeningWatch* watch) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // EAI_SYSTEM means the real cause is in errno, so it is read before any other call can change
  // it.
  if (rc == EAI_SYSTEM) throw Error(os_error_text(errno));
  if (rc == EAI_NONAME || (rc == 0 && !found)) {
    if (found) ::freeaddrinfo(found);
    throw Error("failed to lookup address information: " + std::string(gai_strerror(EAI_NONAME)));
  }
  if (rc != 0) throw Error("failed to lookup address information: " + std::string(gai_strerror(rc)));
  // Owns the list from here, so it is freed even when the overload throws.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
  return tcp_connect(list.get(), limits, watch);
}

// Tries the addresses in list order and returns the first that connects; otherwise the last error
// is thrown. `last` is still 0 after the loop only when the list was empty.
UniqueFd tcp_connect(const addrinfo* addresses, const NetworkLimits& limits, const OpeningWatch* watch) {
  int last = 0;
  for (const addrinfo* ai = addresses; ai; ai = ai->ai_next) {
    UniqueFd fd;
    // Worked out anew for each address: with a 10 s connect limit and 4 s left on the watch, the
    // next attempt gets 4 s.
    std::chrono::milliseconds limit = watch ? std::min(limits.connect, watch->left()) : limits.connect;
    if (limit.count() <= 0) {
      last = ETIMEDOUT;
      break;
    }
    last = connect_address(ai, limits, limit, fd);
    if (last == 0) return fd;
  }
  if (last == 0) throw Error("could not resolve to any addresses");
  throw Error(os_error_text(last));
}

// Logs in by key file when `auth_type` is "key" and by password for any other value. Without a
// watch, failure texts come straight from the library.
void ssh_authenticate(LIBSSH2_SESSION* session, const std::string& user, const std::string& auth_type,
                      const std::optional<std::string>& password, const std::optional<std::string>& key_path,
                      OpeningWatch* watch) {
  auto user_len = static_cast<unsigned int>(user.size());
  auto failure = [&] { return watch ? watch->failure_text(session) : library_error(session); };
  // The only packet of a login that can be too large for the library is the server's banner.
  auto banner_too_long = [&] { return libssh2_session_last_errno(session) == LIBSSH2_ERROR_OUT_OF_BOUNDARY; };
  if (watch) watch->before_call(session);
  if (auth_type == "key") {
    if (!key_path) throw Error("키 파일 경로 없음");
    std::string path = expand_home_in_path(*key_path);
    // No public key file or passphrase is passed: the library has to derive the public half from
    // the private key file.
    if (libssh2_userauth_publickey_fromfile_ex(session, user.c_str(), user_len, nullptr, path.c_str(),
                                               nullptr) != 0) {
      if (banner_too_long()) throw Error(banner_too_long_text());
      throw Error("키 인증 실패: " + failure());
    }
  } else {
    std::string secret = password.value_or("");
    if (libssh2_userauth_password_ex(session, user.c_str(), user_len, secret.c_str(),
                                     static_cast<unsigned int>(secret.size()), nullptr) != 0) {
      if (banner_too_long()) throw Error(banner_too_long_text());
      throw Error("비밀번호 인증 실패: " + failure());
    }
  }
  if (!libssh2_userauth_authenticated(session)) throw Error("SSH 인증 실패");
}

// Runs the SSH steps over a socket that is already connected, which may be a tunnel's local end.
// `host` and `port` therefore serve the host key check, not the connection.
Session ssh_connect_over(UniqueFd socket, const std::string& host, uint16_t port, const std::string& user,
                         const std::string& auth_type, const std::optional<std::string>& password,
                         const std::optional<std::string>& key_path, const NetworkLimits& limits,
                         OpeningWatch& watch) {
  ensure_libssh2_started();
  Session session;
  // Owned by the Session from the start, so a throw in any later step frees the handle and then
  // closes the socket.
  session.socket = std::move(socket);
  session.handle.reset(libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr));
  if (!session.handle) {
    // The text is built by hand because there is no session to ask for its last error.
    throw Error(session_error_text(LIBSSH2_ERROR_ALLOC, "Unable to create a session"));
  }
  libssh2_session_set_blocking(session.get(), 1);
  watch.watch(session.get());
  watch.before_call(session.get());
  if (libssh2_session_handshake(session.get(), session.socket.get()) != 0) {
    throw Error("핸드셰이크 실패: " + watch.failure_text(session.get()));
  }
  // Must stay between handshake and login: the key is known only after the first, and a throw here
  // keeps the credentials from being sent.
  check_host_key(session.get(), host, port);
  ssh_authenticate(session.get(), user, auth_type, password, key_path, &watch);
  // Configured only now: a keepalive configured before the handshake breaks the key exchange.
  // Each asks for a reply, so a live server always has something to send while a call waits.
  libssh2_keepalive_config(session.get(), 1, keepalive_seconds(limits));
  libssh2_keepalive_misses(session.get(), limits.keepalive_misses);
  // Moving the Session does not move the library's own object, so the raw pointer given to the
  // watch stays valid for the caller's release.
  return session;
}

Session ssh_connect(const std::string& host, uint16_t port, const std::string& user,
                    const std::string& auth_type, const std::optional<std::string>& password,
                    const std::optional<std::string>& key_path, const NetworkLimits& limits,
                    OpeningWatch& watch) {
  UniqueFd socket;
  try {
    socket = tcp_connect(host, port, limits, &watch);
  } catch (const Error& e) {
    // Only resolving and TCP errors get this prefix; handshake and login errors carry their own
    // texts.
    throw Error(std::string("연결 실패: ") + e.what());
  }
  return ssh_connect_over(std::move(socket), host, port, user, auth_type, password, key_path, limits, watch);
}

Session open_sftp_session(const ConnectParams& p, const NetworkLimits& limits) {
  // Declared first: every session of the opening reads through it until it is released.
  OpeningWatch watch(limits);
  Session session;
  if (!p.tunnel.enabled) {
    session = ssh_connect(p.host, p.port, p.user, p.auth_type, p.password, p.key_path, limits, watch);
    // The watch ends with this function while the session lives on, so the two must be parted
    // before returning.
    watch.release(session.get());
    return session;
  }
  // Runs before any connection is made, so refused settings cost no network traffic.
  TunnelTarget target = check_tunnel_settings(p.tunnel.host, p.tunnel.port, p.tunnel.user);
  Session jump;
  try {
    jump = ssh_connect(target.host, target.port, target.user, p.tunnel.auth_type.value_or("password"),
                       p.tunnel.password, p.tunnel.key_path, limits, watch);
  } catch (const Error& e) {
    // Prefixes stack: a jump host that refuses the connection reads "터널 연결 실패: 연결 실패: " and then
    // the system's text.
    throw Error(std::string("터널 연결 실패: ") + e.what());
  }
  // Ownership of the jump session passes to open_tunnel. The second handshake runs over `local`,
  // yet the host key is checked under the target's own name and port.
  UniqueFd local = open_tunnel(std::move(jump), p.host, p.port, limits, watch);
  session = ssh_connect_over(std::move(local), p.host, p.port, p.user, p.auth_type, p.password, p.key_path,
                             limits, watch);
  watch.release(session.get());
  return session;
}

}  // namespace skelvane::sftp
