#include "sftp/tunnel.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "platform/thread_state.h"
#include "sftp/ssh_errors.h"

namespace skelvane::sftp {
namespace {

// Big pieces keep the tunnel from becoming the bottleneck of a bulk transfer.
constexpr size_t kPiece = 256 * 1024;
constexpr int kSocketBuffer = 2 * 1024 * 1024;
constexpr int kOne = 1;

// One direction's piece in flight.
struct Piece {
  std::vector<char> data = std::vector<char>(kPiece);
  size_t length = 0;
  size_t offset = 0;
  bool pending() const { return offset < length; }
  void consumed(size_t n) {
    offset += n;
    if (offset == length) offset = length = 0;
  }
};

class Forwarder {
public:
  Forwarder(Session jump, ChannelPtr channel, UniqueFd local, NetworkLimits limits)
      : jump_(std::move(jump)), channel_(std::move(channel)), local_(std::move(local)), limits_(limits) {}

  void run() {
    libssh2_session_set_blocking(jump_.get(), 0);
    ::fcntl(local_.get(), F_SETFL, ::fcntl(local_.get(), F_GETFL) | O_NONBLOCK);
    while (step_all()) {
    }
    // The inner session sees the end of its data; the channel and the jump session go last,
    // in blocking mode with a short limit so freeing them cannot hang.
    local_.reset();
    libssh2_session_set_blocking(jump_.get(), 1);
    libssh2_session_set_timeout(jump_.get(), 2000);
    channel_.reset();
  }

private:
  // Moves whatever can move without waiting, then waits for the sockets. False when done.
  bool step_all() {
    bool progress;
    do {
      progress = false;
      if (!forward_up(progress) || !forward_down(progress)) return false;
      if (local_eof_ && eof_sent_) return false;
    } while (progress);
    int next = 0;
    libssh2_keepalive_send(jump_.get(), &next);
    return wait();
  }

  bool forward_up(bool& progress) {
    if (!local_eof_ && !up_.pending()) {
      ssize_t n = ::recv(local_.get(), up_.data.data(), up_.data.size(), 0);
      if (n > 0) {
        up_.length = static_cast<size_t>(n);
        progress = true;
      } else if (n == 0) {
        local_eof_ = progress = true;
      } else if (errno == EINTR) {
        progress = true;
      } else if (errno != EAGAIN) {
        return false;
      }
    }
    if (up_.pending()) {
      ssize_t rc =
          libssh2_channel_write(channel_.get(), up_.data.data() + up_.offset, up_.length - up_.offset);
      if (rc > 0) {
        up_.consumed(static_cast<size_t>(rc));
        progress = true;
      } else if (rc < 0 && rc != LIBSSH2_ERROR_EAGAIN) {
        return false;  // 0: the channel's window is full for now
      }
    }
    if (local_eof_ && !up_.pending() && !eof_sent_) {
      int rc = libssh2_channel_send_eof(channel_.get());
      if (rc == 0) {
        eof_sent_ = progress = true;
      } else if (rc != LIBSSH2_ERROR_EAGAIN) {
        return false;
      }
    }
    return true;
  }

  bool forward_down(bool& progress) {
    if (!channel_eof_ && !down_.pending()) {
      ssize_t rc = libssh2_channel_read(channel_.get(), down_.data.data(), down_.data.size());
      if (rc > 0) {
        down_.length = static_cast<size_t>(rc);
        progress = true;
      } else if (rc == 0 && libssh2_channel_eof(channel_.get())) {
        channel_eof_ = progress = true;
      } else if (rc < 0 && rc != LIBSSH2_ERROR_EAGAIN) {
        return false;
      }
    }
    if (down_.pending()) {
      ssize_t n =
          ::send(local_.get(), down_.data.data() + down_.offset, down_.length - down_.offset, MSG_NOSIGNAL);
      if (n > 0) {
        down_.consumed(static_cast<size_t>(n));
        progress = true;
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      }
    }
    if (channel_eof_ && !down_.pending() && !local_shut_) {
      ::shutdown(local_.get(), SHUT_WR);
      local_shut_ = progress = true;
    }
    return true;
  }

  bool wait() {
    pollfd fds[2] = {{local_.get(), 0, 0}, {jump_.socket.get(), 0, 0}};
    if (!local_eof_ && !up_.pending()) fds[0].events |= POLLIN;
    if (down_.pending()) fds[0].events |= POLLOUT;
    int dirs = libssh2_session_block_directions(jump_.get());
    if ((!channel_eof_ && !down_.pending()) || (dirs & LIBSSH2_SESSION_BLOCK_INBOUND)) {
      fds[1].events |= POLLIN;
    }
    if (dirs & LIBSSH2_SESSION_BLOCK_OUTBOUND) fds[1].events |= POLLOUT;
    // The jump host's sshd keeps Nagle on for a session without a terminal, so its small
    // packets (the inner session's acknowledgements) wait for our ACK, which the kernel holds
    // back up to 40 ms while we have nothing to send. Ask for immediate ACKs; the kernel
    // leaves that mode on its own, hence before every wait.
    ::setsockopt(jump_.socket.get(), IPPROTO_TCP, TCP_QUICKACK, &kOne, sizeof kOne);
    int rc = ::poll(fds, 2, static_cast<int>(limits_.keepalive.count()));
    if (rc < 0 && errno != EINTR) return false;
    // A hung-up local end with nothing left to read is the inner session's end.
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return false;
    return true;
  }

  Session jump_;
  ChannelPtr channel_;
  UniqueFd local_;
  NetworkLimits limits_;
  Piece up_, down_;
  bool local_eof_ = false, eof_sent_ = false, channel_eof_ = false, local_shut_ = false;
};

// The window the forwarded channel announces: room for all the inner session keeps in flight
// (a download's read-ahead and the requests' replies) across a long link. The library's
// default of 2 MiB would cap a download through the jump host at 2 MiB per round trip.
constexpr unsigned int kTunnelWindow = 16 * 1024 * 1024;

void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void put_string(std::string& out, const char* s) {
  size_t n = std::strlen(s);
  put_u32(out, static_cast<uint32_t>(n));
  out.append(s, n);
}

// A "direct-tcpip" channel to `host` and `port` (originator 127.0.0.1, port 22), as the
// library's own call opens it but with our window.
ChannelPtr open_forwarded_channel(LIBSSH2_SESSION* jump, const std::string& host, uint16_t port) {
  std::string message;
  put_string(message, host.c_str());
  put_u32(message, port);
  put_string(message, "127.0.0.1");
  put_u32(message, 22);
  static constexpr char kType[] = "direct-tcpip";
  return ChannelPtr(libssh2_channel_open_ex(jump, kType, sizeof kType - 1, kTunnelWindow,
                                            LIBSSH2_CHANNEL_PACKET_DEFAULT, message.data(),
                                            static_cast<unsigned int>(message.size())));
}

void set_buffers(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
}

}  // namespace

UniqueFd open_tunnel(Session jump, const std::string& host, uint16_t port, const NetworkLimits& limits,
                     OpeningWatch& watch) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    throw Error("로컬 터널 생성 실패: " + os_error_text(errno));
  }
  UniqueFd inner(pair[0]), outer(pair[1]);
  set_buffers(inner.get());
  set_buffers(outer.get());
  watch.before_call(jump.get());
  ChannelPtr channel = open_forwarded_channel(jump.get(), host, port);
  if (!channel) throw Error("핸드셰이크 실패: " + watch.failure_text(jump.get()));
  // From here on the forwarding thread alone reads the jump session.
  watch.release(jump.get());
  std::thread([forwarder = std::make_shared<Forwarder>(std::move(jump), std::move(channel), std::move(outer),
                                                       limits)]() mutable {
    pthread_setname_np(pthread_self(), "sftp-tunnel");
    try {
      forwarder->run();
    } catch (...) {
    }
    forwarder.reset();  // the jump session goes first
    platform::release_thread_state();
  }).detach();
  return inner;
}

}  // namespace skelvane::sftp
