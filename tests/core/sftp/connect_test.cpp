// Opening connections against a real sshd: the logins, their failures with the page's texts,
// the host-key store, the opening's deadline at each of its steps, and the connection table's
// lifecycle (replace, disconnect, end event).
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "common/error.h"
#include "sftp/host_keys.h"
#include "sftp/opening_watch.h"
#include "sftp/tunnel.h"
#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(SftpConnect, LogsInByPasswordAndKeyFiles) {
  auto& sshd = target_sshd();
  // "~/" key paths are taken from HOME.
  fs::create_directories(test_home() / ".ssh");
  fs::copy_file(sshd.key_ed25519(), test_home() / ".ssh/id_test", fs::copy_options::overwrite_existing);
  struct Case {
    const char* what;
    ConnectParams params;
  } cases[] = {
      {"password", password_params(sshd)},
      {"ed25519 key", key_params(sshd, sshd.key_ed25519())},
      {"RSA key", key_params(sshd, sshd.key_rsa())},
      {"key under ~/", key_params(sshd, "~/.ssh/id_test")},
      {"\"Key\" means password",
       [&] {
         auto p = password_params(sshd);
         p.auth_type = "Key";
         return p;
       }()},
  };
  for (auto& c : cases) {
    Client client;
    EXPECT_EQ(client.connect(c.params), "") << c.what;
    EXPECT_EQ(client.list_error("/"), "") << c.what;
  }
}

TEST(SftpConnect, FailuresAnswerThePagesTexts) {
  auto& sshd = target_sshd();
  auto wrong_password = password_params(sshd);
  wrong_password.password = "wrong";
  auto no_key_path = key_params(sshd, "");
  no_key_path.key_path.reset();
  auto passphrase_key = key_params(sshd, sshd.key_passphrase());
  auto closed_port = password_params(sshd);
  closed_port.port = 1;
  auto no_jump_host = password_params(sshd);
  no_jump_host.tunnel.enabled = true;
  no_jump_host.tunnel.host = "  ";
  no_jump_host.tunnel.user = "u";
  auto no_jump_user = no_jump_host;
  no_jump_user.tunnel.host = "127.0.0.1";
  no_jump_user.tunnel.user.reset();
  struct Case {
    ConnectParams params;
    std::string expected_prefix;
  } cases[] = {
      {wrong_password, "비밀번호 인증 실패: [Session(-18)] Authentication failed"},
      {no_key_path, "키 파일 경로 없음"},
      {passphrase_key, "키 인증 실패: [Session(-16)] Unable to extract public key"},
      {closed_port, "연결 실패: Connection refused (os error 111)"},
      {no_jump_host, "SSH 터널 호스트가 필요합니다."},
      {no_jump_user, "SSH 터널 사용자명이 필요합니다."},
  };
  for (auto& c : cases) {
    Client client;
    std::string error = client.connect(c.params);
    EXPECT_TRUE(starts_with(error, c.expected_prefix)) << error;
    // Nothing was stored and no end event follows a failed connect.
    EXPECT_EQ(client.list_error("/"), "SFTP 미연결");
    EXPECT_TRUE(client.sink.events().empty());
  }
}

TEST(SftpConnect, HostKeysAreRememberedAndAChangedKeyRefused) {
  auto& sshd = target_sshd();
  fs::path store = host_key_store_path();
  fs::remove(store);
  {
    Client client;
    ASSERT_EQ(client.connect(password_params(sshd)), "");
  }
  std::string stored = read_file(store);
  std::string name = known_hosts_name("127.0.0.1", sshd.port());
  ASSERT_EQ(stored.rfind(name + " ssh-ed25519 ", 0), 0u) << stored;
  {
    Client again;
    EXPECT_EQ(again.connect(password_params(sshd)), "");
    EXPECT_EQ(read_file(store), stored) << "a known key is not stored twice";
  }
  // Another key of another type under the same host and port counts as a changed key.
  write_file(store, name + " ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAgQC7\n");
  Client refused;
  std::string error = refused.connect(password_params(sshd));
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(sshd.port())), std::string::npos) << error;
  EXPECT_NE(error.find("SHA256:"), std::string::npos) << error;
  EXPECT_EQ(refused.list_error("/"), "SFTP 미연결");
  // The same server under another host text is a host not seen before.
  auto localhost = password_params(sshd);
  localhost.host = "localhost";
  Client other;
  EXPECT_EQ(other.connect(localhost), "");
  fs::remove(store);
}

TEST(SftpConnect, UnreadableHostKeyStoreRefuses) {
  fs::path store = host_key_store_path();
  fs::remove_all(store);
  fs::create_directories(store);  // a folder where the file should be cannot be read as one
  Client client;
  std::string error = client.connect(password_params(target_sshd()));
  EXPECT_NE(error.find("호스트 키 저장소"), std::string::npos) << error;
  fs::remove_all(store);
}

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

// A port on 127.0.0.1 that never completes a connect: one connection waits in its listener's
// queue of one, never accepted, so the kernel drops every further SYN.
class FullListener {
public:
  FullListener() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_.get(), 0) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no listener: " + os_error_text(errno));
    }
    port_ = ntohs(addr.sin_port);
    waiting_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!waiting_ || ::connect(waiting_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      throw std::runtime_error("the listener's queue was not filled: " + os_error_text(errno));
    }
  }
  uint16_t port() const { return port_; }

private:
  UniqueFd listener_, waiting_;
  uint16_t port_ = 0;
};

// Addresses for tcp_connect, in order: 127.0.0.1 at each of `ports`.
class LoopbackAddresses {
public:
  explicit LoopbackAddresses(const std::vector<uint16_t>& ports)
      : addrs_(ports.size()), infos_(ports.size()) {
    for (size_t i = 0; i < ports.size(); ++i) {
      addrs_[i].sin_family = AF_INET;
      addrs_[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addrs_[i].sin_port = htons(ports[i]);
      infos_[i].ai_family = AF_INET;
      infos_[i].ai_socktype = SOCK_STREAM;
      infos_[i].ai_protocol = IPPROTO_TCP;
      infos_[i].ai_addr = reinterpret_cast<sockaddr*>(&addrs_[i]);
      infos_[i].ai_addrlen = sizeof addrs_[i];
      infos_[i].ai_next = i + 1 < ports.size() ? &infos_[i + 1] : nullptr;
    }
  }
  LoopbackAddresses(const LoopbackAddresses&) = delete;
  LoopbackAddresses& operator=(const LoopbackAddresses&) = delete;
  const addrinfo* list() const { return infos_.data(); }

private:
  std::vector<sockaddr_in> addrs_;
  std::vector<addrinfo> infos_;
};

// Ports that never answer, and their addresses. The kernel gives up on each connect after its
// SYN retries (about two minutes), so only several of them, each given the full connect limit,
// outlast a hang stop.
struct NeverAnswering {
  std::vector<FullListener> listeners = std::vector<FullListener>(8);
  LoopbackAddresses addresses{[this] {
    std::vector<uint16_t> ports;
    for (const FullListener& l : listeners) ports.push_back(l.port());
    return ports;
  }()};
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
  // deadline after the steps before the one it tries have set their time-outs; that step's peer
  // then never answers. Only the time-out the step was given can end it: what is left of the
  // opening ends it at once, a time-out kept from an earlier step (or the full connect limit)
  // would hold it for an hour.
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
      {"TCP connects to addresses that never answer",
       [ports = std::make_shared<NeverAnswering>(), limits, to_last_moment](OpeningWatch& watch,
                                                                            auto& clock) {
         clock->advance(to_last_moment);
         tcp_connect(ports->addresses.list(), limits, &watch);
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
       [hole = std::make_shared<FullListener>(), limits, to_last_moment, &jump](OpeningWatch& watch,
                                                                                auto& clock) {
         // The jump host confirms the channel once its own connect to the port completes.
         Session session = ssh_connect("127.0.0.1", jump.port(), jump.user(), "password", jump.password(),
                                       std::nullopt, limits, watch);
         clock->advance(to_last_moment);
         open_tunnel(std::move(session), "127.0.0.1", hole->port(), limits, watch);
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

TEST(SftpConnect, CheckTunnelSettingsTrimsAndDefaultsThePort) {
  TunnelTarget t =
      check_tunnel_settings(std::string(" jump.example \t"), std::nullopt, std::string("\u3000ops "));
  EXPECT_EQ(t.host, "jump.example");
  EXPECT_EQ(t.user, "ops");
  EXPECT_EQ(t.port, 22);
  EXPECT_EQ(check_tunnel_settings(std::string("h"), uint16_t{2200}, std::string("u")).port, 2200);
}

TEST(SftpConnect, DisconnectRunsQueuedTransfersThenSendsTheEndEventOnce) {
  auto& sshd = target_sshd();
  fs::path remote = remote_scratch("disconnect");
  write_file(remote / "f.bin", std::string(300000, 'x'));
  fs::path local = local_scratch("disconnect");
  Client client;
  ASSERT_EQ(client.connect(password_params(sshd, 7)), "");
  for (uint64_t n = 1; n <= 3; ++n) {
    client.queue(DownloadToJob{.server_id = 7,
                               .remote_path = (remote / "f.bin").string(),
                               .local_path = (local / ("f" + std::to_string(n))).string(),
                               .events = &client.sink,
                               .download_id = n});
  }
  client.disconnect();
  ASSERT_TRUE(client.sink.wait_for("sftp-disconnected"));
  auto events = client.sink.events();
  std::vector<std::string> ends;
  for (auto& e : events) {
    if (e.name == "sftp-download-finished" || e.name == "sftp-disconnected") ends.push_back(e.payload);
  }
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_EQ(ends[0], R"({"downloadId":1,"error":null,"id":7,"ok":true})");
  EXPECT_EQ(ends[2], R"({"downloadId":3,"error":null,"id":7,"ok":true})");
  EXPECT_EQ(ends[3], "7");
  EXPECT_EQ(read_file(local / "f3").size(), 300000u);
  EXPECT_EQ(client.list_error("/"), "SFTP 미연결");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client.sink.named("sftp-disconnected").size(), 1u);
}

TEST(SftpConnect, AReplacedConnectionEndsWhileTheNewOneWorks) {
  auto& sshd = target_sshd();
  Client client;
  ASSERT_EQ(client.connect(password_params(sshd, 3)), "");
  ASSERT_EQ(client.connect(password_params(sshd, 3)), "");
  EXPECT_TRUE(client.sink.wait_for("sftp-disconnected", "3"));
  EXPECT_EQ(client.list_error("/"), "");
}

TEST(SftpState, RefusesWithTheTableTextsAndAFullQueueWithoutWaiting) {
  SftpState state;
  auto p = pending<Done>();
  SftpJob job = MkdirJob{"/x", std::move(p.answer)};
  EXPECT_THROW(state.submit(1, job), Error);  // "SFTP 미연결", the job stays with the caller
  ASSERT_TRUE(std::get<MkdirJob>(job).answer);

  {
    auto [sender, receiver] = make_job_queue();
    state.store(2, std::move(sender));
  }  // the receiver is gone: a worker that ended
  try {
    state.submit(2, job);
    ADD_FAILURE() << "queued on a closed channel";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "sending on a closed channel");
  }

  // A worker that takes nothing (a server gone silent): the request past a full queue is
  // refused at once, its job left with the caller, and taken again once there is room.
  auto [sender, receiver] = make_job_queue();
  state.store(3, std::move(sender));
  for (size_t i = 0; i < kJobQueueCapacity; ++i) {
    SftpJob j = MkdirJob{.path = "/x", .answer = nullptr};
    state.submit(3, j);
  }
  try {
    state.submit(3, job);
    ADD_FAILURE() << "a job past a full queue was taken";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), kJobQueueFull);
  }
  ASSERT_TRUE(std::get<MkdirJob>(job).answer);
  std::optional<SftpJob> taken;
  ASSERT_EQ(receiver.receive(1s, taken), JobReceiver::Status::kJob);
  EXPECT_NO_THROW(state.submit(3, job));
}

}  // namespace
}  // namespace skelvane::sftp::test
