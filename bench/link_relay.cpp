// A long network link in user space, for the SFTP link bench: listens on 127.0.0.1, forwards
// each accepted connection to 127.0.0.1:TARGET and delivers every byte a fixed delay after it
// crossed a bottleneck of the given rate, in each direction. Nothing is dropped: a sender that
// outruns the rate fills the relay's queue (deep enough for any SSH window), as a router's
// buffer would. Prints "PORT=<n>" once listening; ends when its standard input closes.
//   link_relay TARGET_PORT ONE_WAY_DELAY_MS RATE_MB_PER_S
// A line "turns" on its standard input prints "TURNS=<n>": the request turns so far over all
// connections, a turn being bytes from the client after the server has sent some since the
// client's last ones (the client's first bytes are one). Requests the client sends without
// waiting between them reach the relay before any answer when they leave within the delay, so
// each turn is one round trip the client waited for. A line "bytes" prints "CLIENT_BYTES=<n>":
// what the clients have sent so far (a client's request shows there even when its server is
// stopped and sends nothing back).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPiece = 64 * 1024;
constexpr size_t kQueueCap = 64 * 1024 * 1024;

struct Link {
  std::chrono::nanoseconds delay;
  double bytes_per_ns;
};

// The request turns of all connections, and the bytes their clients sent.
std::atomic<uint64_t> g_turns{0};
std::atomic<uint64_t> g_client_bytes{0};

// Which side of one connection sent last, as the relay reads them.
class Turns {
public:
  void saw(bool from_client) {
    std::lock_guard lock(mutex_);
    if (from_client && !client_last_) g_turns.fetch_add(1);
    client_last_ = from_client;
  }

private:
  std::mutex mutex_;
  bool client_last_ = false;
};

struct Piece {
  Clock::time_point due;
  std::vector<char> data;  // empty: the sender closed its side
};

// One direction: a reader that stamps each piece with its delivery time and a writer that
// sends it then. Pieces leave the bottleneck one after the other, so the rate holds however
// the reader's pieces are cut.
class Direction {
public:
  Direction(int from, int to, Link link, Turns& turns, bool from_client)
      : from_(from), to_(to), link_(link), turns_(turns), from_client_(from_client) {}

  void read_loop() {
    Clock::time_point free_at = Clock::now();
    for (;;) {
      std::vector<char> data(kPiece);
      ssize_t n = ::recv(from_, data.data(), data.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail();
      data.resize(static_cast<size_t>(n));
      if (n > 0) turns_.saw(from_client_);
      if (n > 0 && from_client_) g_client_bytes.fetch_add(static_cast<uint64_t>(n));
      Clock::time_point now = Clock::now();
      free_at = std::max(free_at, now) +
                std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(n) / link_.bytes_per_ns));
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return queued_ < kQueueCap || broken_; });
      if (broken_) return;
      queued_ += data.size();
      queue_.push_back({free_at + link_.delay, std::move(data)});
      changed_.notify_all();
      if (n == 0) return;
    }
  }

  void write_loop() {
    for (;;) {
      Piece piece;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || broken_; });
        if (broken_) return;
        piece = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= piece.data.size();
        changed_.notify_all();
      }
      std::this_thread::sleep_until(piece.due);
      if (piece.data.empty()) {
        ::shutdown(to_, SHUT_WR);
        return;
      }
      for (size_t sent = 0; sent < piece.data.size();) {
        ssize_t n = ::send(to_, piece.data.data() + sent, piece.data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail();
        sent += static_cast<size_t>(n);
      }
    }
  }

private:
  // A broken side ends both sockets, so the peer sees the connection go as it would on a link.
  void fail() {
    {
      std::lock_guard lock(mutex_);
      broken_ = true;
    }
    changed_.notify_all();
    ::shutdown(from_, SHUT_RDWR);
    ::shutdown(to_, SHUT_RDWR);
  }

  const int from_, to_;
  const Link link_;
  Turns& turns_;
  const bool from_client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  size_t queued_ = 0;
  bool broken_ = false;
};

// Both directions of one connection; the sockets close when its four threads have ended.
struct Connection {
  Connection(int a, int b, Link link)
      : client(a), server(b), up(a, b, link, turns, true), down(b, a, link, turns, false) {}
  ~Connection() {
    ::close(client);
    ::close(server);
  }
  int client, server;
  Turns turns;
  Direction up, down;
};

int connect_target(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The relay must not add a delay of its own: each piece goes out as soon as it is due.
void no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void serve(int client, uint16_t target, Link link) {
  int server = connect_target(target);
  if (server < 0) {
    ::close(client);
    return;
  }
  no_delay(client);
  no_delay(server);
  auto c = std::make_shared<Connection>(client, server, link);
  std::thread([c] { c->up.read_loop(); }).detach();
  std::thread([c] { c->up.write_loop(); }).detach();
  std::thread([c] { c->down.read_loop(); }).detach();
  std::thread([c] { c->down.write_loop(); }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: link_relay TARGET_PORT ONE_WAY_DELAY_MS RATE_MB_PER_S\n");
    return 2;
  }
  auto target = static_cast<uint16_t>(std::atoi(argv[1]));
  Link link{std::chrono::microseconds(static_cast<long long>(std::atof(argv[2]) * 1000)),
            std::atof(argv[3]) * 1e6 / 1e9};
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("link_relay");
    return 1;
  }
  std::printf("PORT=%u\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  std::thread([] {
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
      if (std::strcmp(line, "turns\n") == 0) {
        std::printf("TURNS=%llu\n", static_cast<unsigned long long>(g_turns.load()));
        std::fflush(stdout);
      } else if (std::strcmp(line, "bytes\n") == 0) {
        std::printf("CLIENT_BYTES=%llu\n", static_cast<unsigned long long>(g_client_bytes.load()));
        std::fflush(stdout);
      }
    }
    std::_Exit(0);
  }).detach();
  for (;;) {
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) serve(client, target, link);
  }
}
