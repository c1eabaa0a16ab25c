// The opening's deadline at each of its steps: every TCP connect, the login and the tunnel's
// channel waits at most what is left of it, shown on peers that never answer with a clock that
// stands still, so nothing here depends on how fast the machine is.
#include "sftp/opening_watch.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "common/error.h"
#include "sftp/tunnel.h"
#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

// An opening's clock that stands still where the test moves it, so what is left of the opening at
// each step is the test's choice, not the machine's speed.
class StillClock {
public:
  OpeningWatch::Clock::time_point now() const { return start_ + std::chrono::nanoseconds(ahead_.load()); }
  void advance(std::chrono::nanoseconds by) { ahead_ += by.count(); }

private:
  const OpeningWatch::Clock::time_point start_ = OpeningWatch::Clock::now();
  std::atomic<int64_t> ahead_{0};
};

// Ports of 127.0.0.1 that never complete a connect, and their addresses in order for
// tcp_connect. One connection waits in each listener's queue of one, never accepted, so the
// kernel drops every further SYN.
class NeverAnswering {
public:
  explicit NeverAnswering(size_t count) : listeners_(count), addrs_(count), infos_(count) {
    for (size_t i = 0; i < count; ++i) {
      sockaddr_in& addr = addrs_[i];
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      Listener& l = listeners_[i];
      l.listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      l.waiting = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!l.listener || !l.waiting ||
          ::bind(l.listener.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
          ::listen(l.listener.get(), 0) != 0 ||
          ::getsockname(l.listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
          ::connect(l.waiting.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        throw std::runtime_error("no port that never answers: " + os_error_text(errno));
      }
      addrinfo& info = infos_[i];
      info.ai_family = AF_INET;
      info.ai_socktype = SOCK_STREAM;
      info.ai_protocol = IPPROTO_TCP;
      info.ai_addr = reinterpret_cast<sockaddr*>(&addr);
      info.ai_addrlen = len;
      info.ai_next = i + 1 < count ? &infos_[i + 1] : nullptr;
    }
  }
  NeverAnswering(const NeverAnswering&) = delete;
  NeverAnswering& operator=(const NeverAnswering&) = delete;

  uint16_t port() const { return ntohs(addrs_[0].sin_port); }
  const addrinfo* addresses() const { return infos_.data(); }

private:
  struct Listener {
    UniqueFd listener, waiting;
  };
  std::vector<Listener> listeners_;
  std::vector<sockaddr_in> addrs_;
  std::vector<addrinfo> infos_;
};

// Carries one connection's bytes both ways until either side ends; `first` runs once, when the
// client's first bytes have come and before they go on.
void relay(UniqueFd client, UniqueFd server, const std::function<void()>& first) {
  bool started = false;
  char buf[16384];
  for (;;) {
    pollfd fds[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int from = 0; from < 2; ++from) {
      if (!fds[from].revents) continue;
      ssize_t n = ::recv(fds[from].fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      if (from == 0 && !started) {
        started = true;
        first();
      }
      for (ssize_t sent = 0; sent < n;) {
        ssize_t m = ::send(fds[1 - from].fd, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0) return;
        sent += m;
      }
    }
  }
}

TEST(SftpOpening, EachStepWaitsAtMostWhatIsLeftOfTheOpening) {
  // An opening of an hour whose clock stands still. Each case moves the clock to 50 ms before the
  // deadline once the steps before the one it tries have set their time-outs, and that step's
  // peer never answers. Only the time-out the step was given can end it: what is left of the
  // opening ends it at once; a time-out kept from an earlier step, or the full connect limit,
  // would hold it for an hour. Past the deadline no connect begins at all.
  NetworkLimits limits;
  limits.connect = 1h;
  limits.opening = 1h;
  limits.session = 1h;
  const auto to_last_moment = limits.opening - 50ms;
  const std::string timed_out = opening_timed_out_text(limits);
  auto& jump = jump_sshd();
  target_sshd();
  hostile_sftpd();
  using Step = std::function<void(OpeningWatch&, const std::shared_ptr<StillClock>&)>;
  struct Case {
    const char* what;
    Step step;
    std::string error;
  } cases[] = {
      // Several: the kernel gives up on each connect after its SYN retries (about two minutes),
      // so only their sum, each given the full connect limit, outlasts a hang stop.
      {"TCP connects to addresses that never answer",
       [ports = std::make_shared<NeverAnswering>(8), limits, to_last_moment](OpeningWatch& watch,
                                                                             auto& clock) {
         clock->advance(to_last_moment);
         tcp_connect(ports->addresses(), limits, &watch);
       },
       os_error_text(ETIMEDOUT)},
      {"a TCP connect past the deadline, to a port that answers",
       [limits](OpeningWatch& watch, auto& clock) {
         clock->advance(limits.opening + 1ms);
         tcp_connect("127.0.0.1", target_sshd().port(), limits, &watch);
       },
       os_error_text(ETIMEDOUT)},
      {"a login never answered",
       [limits, to_last_moment](OpeningWatch& watch, auto& clock) {
         // The handshake sets its time-out before the client's first bytes go out.
         const uint16_t port = hostile_sftpd().port("auth");
         int pair[2];
         if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
           throw std::runtime_error("no socket pair: " + os_error_text(errno));
         }
         std::thread(relay, UniqueFd(pair[1]), tcp_connect("127.0.0.1", port, limits),
                     [clock, to_last_moment] { clock->advance(to_last_moment); })
             .detach();
         ssh_connect_over(UniqueFd(pair[0]), "127.0.0.1", port, "u", "password", std::string("p"),
                          std::nullopt, limits, watch);
       },
       "비밀번호 인증 실패: " + timed_out},
      {"a tunnel's channel to a port that never answers",
       [port = std::make_shared<NeverAnswering>(1), limits, to_last_moment, &jump](OpeningWatch& watch,
                                                                                   auto& clock) {
         // The jump host confirms the channel once its own connect to the port completes.
         Session session = ssh_connect("127.0.0.1", jump.port(), jump.user(), "password", jump.password(),
                                       std::nullopt, limits, watch);
         clock->advance(to_last_moment);
         open_tunnel(std::move(session), "127.0.0.1", port->port(), limits, watch);
       },
       "핸드셰이크 실패: " + timed_out},
  };
  for (auto& c : cases) {
    // The step's thread owns what it uses, so a step that hangs leaves nothing dangling.
    auto clock = std::make_shared<StillClock>();
    auto answer = std::make_shared<std::promise<std::string>>();
    auto outcome = answer->get_future();
    std::thread([clock, answer, step = c.step, limits] {
      try {
        OpeningWatch watch(limits, [clock] { return clock->now(); });
        step(watch, clock);
        answer->set_value("");
      } catch (const std::exception& e) {
        answer->set_value(e.what());
      }
    }).detach();
    if (outcome.wait_for(testing::kHangStop) != std::future_status::ready) {
      ADD_FAILURE() << c.what << ": it never ended";
      continue;
    }
    EXPECT_EQ(outcome.get(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace skelvane::sftp::test
