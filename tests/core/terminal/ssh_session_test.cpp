// Terminal sessions running the real ssh in a real pseudo terminal against private sshd
// instances on 127.0.0.1 (a target and a jump host): password and key logins, a jump host with
// either login met for the first time, and a stored password that a remote program printing
// "password:" must not get.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/loopback_sshd.h"
#include "fixtures/temp_home.h"
#include "terminal_test_util.h"

namespace skelvane::terminal::test {
namespace {

using skelvane::testing::LoopbackSshd;
using skelvane::testing::TempHome;

class SshSession : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    // sshd reads authorized_keys as the test account, which must get through the folder.
    std::filesystem::permissions(home_->root(), std::filesystem::perms(0755));
    target_ = new LoopbackSshd(home_->root() / "target");
    jump_ = new LoopbackSshd(home_->root() / "jump");
  }
  static void TearDownTestSuite() {
    delete jump_;
    delete target_;
    delete home_;
  }
  void SetUp() override { path_.emplace("PATH", target_->ssh_wrapper_dir() + ":" + std::getenv("PATH")); }
  void TearDown() override {
    for (int64_t id : started_) disconnect_server(id, state_);
    EXPECT_TRUE(wait_threads_ended());
  }

  ConnectParams target(const std::string& auth_type) {
    ConnectParams p;
    p.id = next_id();
    p.host = "127.1";  // 127.0.0.1 itself is the local entry
    p.port = target_->port();
    p.user = target_->user();
    p.auth_type = auth_type;
    if (auth_type == "key") {
      p.key_path = target_->key_ed25519();
    } else {
      p.password = target_->password();
    }
    return p;
  }
  // The jump host's sshd, logged into with its password or its key.
  connection::JumpHost jump(const std::string& auth_type) {
    connection::JumpHost j;
    j.enabled = true;
    j.host = "127.0.0.1";
    j.port = jump_->port();
    j.user = jump_->user();
    j.auth_type = auth_type;
    if (auth_type == "key") {
      j.key_path = jump_->key_ed25519();
    } else {
      j.password = jump_->password();
    }
    return j;
  }
  void start(const ConnectParams& p) {
    connect_server(p, 80, 24, sink(), state_);
    started_.push_back(p.id);
  }
  // Waits for the remote shell, runs one command in it and checks its output.
  void expect_shell(int64_t id) {
    ASSERT_TRUE(sink().wait_output(id, "$ "));
    write_to_server(id, "echo mark-$((6*7))\n", state_);
    ASSERT_TRUE(sink().wait_output(id, "mark-42"));
    EXPECT_EQ(sink().output(id).find(target_->password()), std::string::npos) << "password shown";
    write_to_server(id, "exit\n", state_);
    ASSERT_TRUE(sink().wait_disconnect(id));
    ASSERT_TRUE(wait_threads_ended());
    EXPECT_EQ(sink().disconnects(id), 1);
  }

  static TempHome* home_;
  static LoopbackSshd* target_;
  static LoopbackSshd* jump_;
  std::optional<ScopedEnv> path_;
  ConnState state_;
  std::vector<int64_t> started_;
};

TempHome* SshSession::home_ = nullptr;
LoopbackSshd* SshSession::target_ = nullptr;
LoopbackSshd* SshSession::jump_ = nullptr;

// The remote start command records the shell's pid in the login's home.
std::string remote_pid_file(const LoopbackSshd& sshd, int64_t id) {
  std::ifstream passwd("/etc/passwd");
  std::string line;
  while (std::getline(passwd, line)) {
    if (line.starts_with(sshd.user() + ":")) {
      std::vector<std::string> fields;
      std::stringstream in(line);
      for (std::string f; std::getline(in, f, ':');) fields.push_back(f);
      return fields.at(5) + "/.skelvane_" + std::to_string(id) + ".pid";
    }
  }
  return {};
}

TEST_F(SshSession, PasswordLoginAnsweredAtThePrompt) {
  ConnectParams p = target("password");
  std::string pid_file = remote_pid_file(*target_, p.id);
  std::filesystem::remove(pid_file);
  start(p);
  ASSERT_TRUE(sink().wait_output(p.id, "password: "));
  expect_shell(p.id);
  std::ifstream recorded(pid_file);
  long pid = 0;
  EXPECT_TRUE(recorded >> pid) << pid_file;
  EXPECT_GT(pid, 1);
  std::filesystem::remove(pid_file);
}

TEST_F(SshSession, KeyLogin) {
  ConnectParams p = target("key");
  start(p);
  expect_shell(p.id);
  EXPECT_EQ(sink().output(p.id).find("password"), std::string::npos) << sink().output(p.id);
}

// Neither hop is known beforehand: a hop met for the first time is accepted and remembered as
// the target is, never asked about, whatever the hop's login (a question left open ran into the
// target's ConnectTimeout, and the tab closed under the user's answer).
std::string first_contact_question(const std::string& output) {
  size_t at = output.find("continue connecting");
  return at == std::string::npos ? std::string() : output.substr(at > 200 ? at - 200 : 0, 300);
}

// ssh-keygen finds and removes a host's keys, also where Debian's HashKnownHosts hides its name.
std::string keygen_on_hop(const char* option, const LoopbackSshd& known_by, const LoopbackSshd& hop) {
  return "ssh-keygen " + std::string(option) + " '[127.0.0.1]:" + std::to_string(hop.port()) + "' -f '" +
         known_by.known_hosts() + "' >/dev/null 2>&1";
}

bool remembered(const LoopbackSshd& known_by, const LoopbackSshd& hop) {
  return std::system(keygen_on_hop("-F", known_by, hop).c_str()) == 0;
}

// Takes the hop's key out of the known hosts, so that the next session meets it anew.
void forget(const LoopbackSshd& known_by, const LoopbackSshd& hop) {
  int removed = std::system(keygen_on_hop("-R", known_by, hop).c_str());
  (void)removed;  // fails when there is nothing to remove: the check below says what counts
  ASSERT_FALSE(remembered(known_by, hop));
}

TEST_F(SshSession, JumpHostWithPassword) {
  ConnectParams p = target("password");
  p.tunnel = jump("password");
  forget(*target_, *jump_);
  start(p);
  expect_shell(p.id);
  std::string out = sink().output(p.id);
  EXPECT_EQ(first_contact_question(out), "");
  EXPECT_TRUE(remembered(*target_, *jump_));
  // Both the hop and the target asked, and each prompt got its password.
  size_t first = out.find("password: ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("password: ", first + 1), std::string::npos) << out;
}

TEST_F(SshSession, JumpHostWithKeyThroughProxyCommand) {
  ConnectParams p = target("password");
  p.tunnel = jump("key");
  p.tunnel.host = " 127.0.0.1 ";  // trimmed
  forget(*target_, *jump_);
  start(p);
  expect_shell(p.id);
  EXPECT_EQ(first_contact_question(sink().output(p.id)), "");
  EXPECT_TRUE(remembered(*target_, *jump_));
}

TEST_F(SshSession, RemoteProgramPrintingPasswordGetsNothing) {
  // Log in by key through a wrapper, so the stored password is still pending once the remote
  // shell runs; ssh keeps the local terminal raw there.
  std::string dir = (home_->root() / "keyed-bin").string();
  write_script(dir, "ssh",
               "exec /usr/bin/ssh -o UserKnownHostsFile=" + target_->known_hosts() +
                   " -o IdentityFile=" + target_->key_ed25519() + " \"$@\"");
  ScopedEnv path("PATH", dir + ":" + std::getenv("PATH"));
  ConnectParams p = target("password");
  start(p);
  ASSERT_TRUE(sink().wait_output(p.id, "$ "));
  ASSERT_EQ(sink().output(p.id).find("password:"), std::string::npos) << "not a key login";
  write_to_server(p.id, "printf 'Password: '; sleep 1; echo; echo done-$((1+1))\n", state_);
  ASSERT_TRUE(sink().wait_output(p.id, "done-2"));
  std::string out = sink().output(p.id);
  EXPECT_EQ(out.find(target_->password()), std::string::npos) << out;
}

}  // namespace
}  // namespace skelvane::terminal::test
