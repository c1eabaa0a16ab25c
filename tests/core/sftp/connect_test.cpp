// Opening connections against a real sshd: the logins, their failures with the page's texts,
// the host-key store, and the connection table's lifecycle (replace, disconnect, end event).
#include <sys/stat.h>

#include "common/error.h"
#include "sftp/host_keys.h"
#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

// Each connect case builds ConnectParams, usually with one field changed, and hands them to a
// Client, whose connect() gives back the error text, empty on success. A follow-up list_error("/")
// then shows whether the table really holds a working connection, and the client's sink shows
// which events were sent. The cases on host keys work on one store file on disk, so they clear it
// before they start and again at the end, because a leftover would decide later connects. The last
// test opens no connection: it drives SftpState and the job queue directly.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(SftpConnect, LogsInByPasswordAndKeyFiles) {
  auto& sshd = target_sshd();
  // "~/" key paths are taken from HOME.
  fs::create_directories(test_home() / ".ssh");
  // Without overwrite_existing, copy_file fails when the key is already there, for example when
  // the test is repeated in the same home.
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
         // Only the auth type differs from a working password login, so success shows that the
         // capitalised "Key" does not select the key login.
         auto p = password_params(sshd);
         p.auth_type = "Key";
         return p;
       }()},
  };
  for (auto& c : cases) {
    Client client;
    EXPECT_EQ(client.connect(c.params), "") << c.what;
    // Logging in is not enough: the listing proves that the stored connection also serves
    // requests.
    EXPECT_EQ(client.list_error("/"), "") << c.what;
  }
}

TEST(SftpConnect, FailuresAnswerThePagesTexts) {
  auto& sshd = target_sshd();
  auto wrong_password = password_params(sshd);
  wrong_password.password = "wrong";
  auto no_key_path = key_params(sshd, "");
  // Clears the path after building, so the case covers an absent path rather than an empty one.
  no_key_path.key_path.reset();
  auto passphrase_key = key_params(sshd, sshd.key_passphrase());
  auto closed_port = password_params(sshd);
  closed_port.port = 1;
  auto no_jump_host = password_params(sshd);
  no_jump_host.tunnel.enabled = true;
  // Blanks only: the host has to be trimmed before the check for emptiness, or this would pass as
  // a host name.
  no_jump_host.tunnel.host = "  ";
  no_jump_host.tunnel.user = "u";
  // Copied with the tunnel still enabled; filling in the host gets past the first check, so the
  // missing user is what gets reported.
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
    // Only the start is compared, so details that follow the fixed text may differ.
    EXPECT_TRUE(starts_with(error, c.expected_prefix)) << error;
    // Nothing was stored and no end event follows a failed connect.
    EXPECT_EQ(client.list_error("/"), "SFTP 미연결");
    EXPECT_TRUE(client.sink.events().empty());
  }
}

TEST(SftpConnect, HostKeysAreRememberedAndAChangedKeyRefused) {
  auto& sshd = target_sshd();
  fs::path store = host_key_store_path();
  // With no store at all, the first connect has to create it and write the server's key as its
  // first line.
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
  // The refusal has to name the host with its port and show a key fingerprint, so the user can
  // tell which server it is about.
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(sshd.port())), std::string::npos) << error;
  EXPECT_NE(error.find("SHA256:"), std::string::npos) << error;
  EXPECT_EQ(refused.list_error("/"), "SFTP 미연결");
  // The same server under another host text is a host not seen before.
  auto localhost = password_params(sshd);
  localhost.host = "localhost";
  Client other;
  EXPECT_EQ(other.connect(localhost), "");
  // The planted line would refuse every later connect to this server under 127.0.0.1.
  fs::remove(store);
}

TEST(SftpConnect, UnreadableHostKeyStoreRefuses) {
  fs::path store = host_key_store_path();
  // remove_all rather than remove, since the path may hold a file or a folder with something in
  // it.
  fs::remove_all(store);
  fs::create_directories(store);  // a folder where the file should be cannot be read as one
  Client client;
  std::string error = client.connect(password_params(target_sshd()));
  // An unreadable store must not count as an empty one: every key would then look new, and a
  // changed key would be accepted.
  EXPECT_NE(error.find("호스트 키 저장소"), std::string::npos) << error;
  fs::remove_all(store);
}

TEST(SftpConnect, CheckTunnelSettingsTrimsAndDefaultsThePort) {
  // The host has ASCII blanks and a tab around it, the user a leading U+3000 ideographic space, so
  // trimming has to cover Unicode blanks too. An absent port becomes 22, while a given one such as
  // 2200 is kept.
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
  // These jobs carry no answer, so their results show only as events in the sink.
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
  // Keeps the end events in the order they arrived and drops the others: three downloads and one
  // disconnect make four, with the disconnect last.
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
  // Leaves time for a second end event to arrive; counting at once could miss it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client.sink.named("sftp-disconnected").size(), 1u);
}

TEST(SftpConnect, AReplacedConnectionEndsWhileTheNewOneWorks) {
  auto& sshd = target_sshd();
  Client client;
  ASSERT_EQ(client.connect(password_params(sshd, 3)), "");
  // The same id again replaces the table's entry. The old connection's end event carries that id
  // too, yet its ending must not take the new entry away, which the last listing checks.
  ASSERT_EQ(client.connect(password_params(sshd, 3)), "");
  EXPECT_TRUE(client.sink.wait_for("sftp-disconnected", "3"));
  EXPECT_EQ(client.list_error("/"), "");
}

TEST(SftpState, RefusesWithTheTableTextsAndAFullQueueWithoutWaiting) {
  SftpState state;
  auto p = pending<Done>();
  SftpJob job = MkdirJob{"/x", std::move(p.answer)};
  EXPECT_THROW(state.submit(1, job), Error);  // "SFTP 미연결", the job stays with the caller
  // submit() takes the job by reference and moves it out only on success, so after a refusal the
  // caller can still answer the request.
  ASSERT_TRUE(std::get<MkdirJob>(job).answer);

  {
    // The sender lives on in the table while the receiver dies with this scope, so id 2 is known
    // but its channel is closed, which gives a different text from an unknown id.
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
  // Fills every slot; nothing runs these jobs, so they need no answer.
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
  // Taking one job frees exactly one slot, which the job refused before then fills.
  ASSERT_EQ(receiver.receive(1s, taken), JobReceiver::Status::kJob);
  EXPECT_NO_THROW(state.submit(3, job));
}

}  // namespace
}  // namespace skelvane::sftp::test
