// The jump-host road against two real sshd instances: a working tunnel with transfers, the
// failures of each leg with their texts, and a tunnel that is gone after the connection ends.
#include <fstream>
#include <thread>

#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Both legs run against local sshd instances: the target takes a key login, the jump host a
// password. The id ties the jobs and the disconnect event to this connection, so the first test
// repeats 21 in each of them.
ConnectParams through_jump(int64_t id = 21) {
  ConnectParams p = key_params(target_sshd(), target_sshd().key_ed25519(), id);
  p.tunnel.enabled = true;
  // The blanks around the address are deliberate input: the tests only connect if they are
  // tolerated.
  p.tunnel.host = " 127.0.0.1 ";
  p.tunnel.port = jump_sshd().port();
  p.tunnel.user = jump_sshd().user();
  p.tunnel.password = jump_sshd().password();  // no auth type: a password login
  return p;
}

// Counts this process's live tunnel threads by their names under /proc, so it works on Linux only.
// A listing that cannot be opened counts as 0.
int tunnel_threads() {
  int n = 0;
  std::error_code ec;
  for (auto& t : fs::directory_iterator("/proc/self/task", ec)) {
    // A thread may end between the listing and the read of its name.
    std::ifstream comm(t.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind("sftp-tunnel", 0) == 0) ++n;
  }
  return n;
}

TEST(JumpHost, TransfersThroughTheTunnelAndEndsIt) {
  fs::path remote = remote_scratch("jump");
  fs::path local = local_scratch("jump");
  // 3 MiB plus 11 is 3145739 bytes, an odd length, so a transfer in even-sized blocks has to end
  // on a partial one.
  std::string content(3 * 1024 * 1024 + 11, 'j');
  write_file(local / "up.bin", content);
  {
    Client client;
    ASSERT_EQ(client.connect(through_jump()), "");
    EXPECT_EQ(client.run_done([&](auto a) {
      return SftpJob(UploadFileJob{.server_id = 21,
                                   .local_path = (local / "up.bin").string(),
                                   .remote_path = (remote / "up.bin").string(),
                                   .answer = std::move(a),
                                   .events = &client.sink});
    }),
              "");
    EXPECT_EQ(client.run_done([&](auto a) {
      return SftpJob(DownloadToJob{.server_id = 21,
                                   .remote_path = (remote / "up.bin").string(),
                                   .local_path = (local / "down.bin").string(),
                                   .answer = std::move(a),
                                   .events = &client.sink});
    }),
              "");
    EXPECT_EQ(read_file(local / "down.bin"), content);
    // A leftover temporary file beside up.bin would make this 2.
    EXPECT_EQ(client.list(remote.string()).size(), 1u);
    // Seeing one thread while connected gives the later wait for zero its meaning: the name match
    // does find the tunnel.
    EXPECT_EQ(tunnel_threads(), 1);
    client.disconnect();
    ASSERT_TRUE(client.sink.wait_for("sftp-disconnected", "21"));
  }
  // Polls, because the thread may still be winding down after the disconnect event has arrived.
  EXPECT_TRUE(
      testing::wait_until([] { return tunnel_threads() == 0; },
                          [] { return std::to_string(tunnel_threads()) + " tunnel threads still run"; }));
}

TEST(JumpHost, EachLegFailsWithItsText) {
  auto wrong_jump_password = through_jump();
  wrong_jump_password.tunnel.password = "wrong";
  auto jump_unreachable = through_jump();
  jump_unreachable.tunnel.port = 1;
  auto target_closed = through_jump();
  // The jump login succeeds here and only the onward connection fails, so the expected text is a
  // handshake failure without the tunnel prefix of the first two cases.
  target_closed.port = 1;
  auto wrong_target_password = through_jump();
  wrong_target_password.auth_type = "password";
  wrong_target_password.password = "wrong";
  struct Case {
    ConnectParams params;
    std::string expected_prefix;
  } cases[] = {
      {wrong_jump_password, "터널 연결 실패: 비밀번호 인증 실패: [Session(-18)]"},
      {jump_unreachable, "터널 연결 실패: 연결 실패: Connection refused (os error 111)"},
      {target_closed, "핸드셰이크 실패: [Session(-21)]"},
      {wrong_target_password, "비밀번호 인증 실패: [Session(-18)]"},
  };
  for (auto& c : cases) {
    Client client;
    std::string error = client.connect(c.params);
    // Only the start is compared, so any detail after the code may vary.
    EXPECT_TRUE(starts_with(error, c.expected_prefix)) << error;
  }
  EXPECT_TRUE(
      testing::wait_until([] { return tunnel_threads() == 0; },
                          [] { return std::to_string(tunnel_threads()) + " tunnel threads still run"; }));
}

}  // namespace
}  // namespace skelvane::sftp::test
