// Terminal sessions running the real ssh in a real pseudo terminal against private sshd
// instances on 127.0.0.1 (a target and a jump host): password and key logins, a jump host with
// either login met for the first time, each stored password typed only where its own account asks
// (a target that writes down what it is sent), and a stored password that a remote program
// printing its prompt must not get.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/loopback_sshd.h"
#include "fixtures/recording_sshd.h"
#include "fixtures/temp_home.h"
#include "terminal_test_util.h"

namespace skelvane::terminal::test {
namespace {

using skelvane::testing::LoopbackSshd;
using skelvane::testing::RecordingSshd;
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

// The hop's stored password reaches the hop's prompt or nothing, the target's only the target's:
// a hop that logs in without asking (a key added later, as an agent would) while the record still
// keeps its password, or one that asks, and a target that asks by password or by a
// keyboard-interactive question. The target writes down every secret it is sent.
TEST_F(SshSession, EachStoredPasswordIsTypedOnlyWhereItsAccountAsks) {
  struct Case {
    const char* name;
    const char* method;  // how the target asks
    bool hop_asks;
    std::string host = "127.1";       // the target as the record names it
    std::string named = "127.0.0.1";  // as ssh names it
    std::string address = "127.0.0.1";
  };
  const std::vector<Case> cases = {
      {"hop by key, target by password", "password", false},
      {"hop by key, target keyboard-interactive", "keyboard-interactive", false},
      {"hop by password, target by password", "password", true},
      {"hop by password, target keyboard-interactive", "keyboard-interactive", true},
      {"hop by key, an IPv6 target", "password", false, "0:0::1", "::1", "::1"},
  };
  const std::string kHopSecret = "HOP-Secret-9", kTargetSecret = "Target-Secret-3";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir = home_->root() / ("recording-" + std::to_string(++n));
    RecordingSshd recorder(dir / "server", "rec.user", kTargetSecret, c.method, c.address);
    // Each case meets the target anew (its host key is new on every start), in a known-hosts
    // file of its own; the hop logs in with its key only when it is not to ask.
    std::string ssh = "exec /usr/bin/ssh -o UserKnownHostsFile='" + (dir / "known_hosts").string() + "'";
    if (!c.hop_asks) ssh += " -o IdentityFile='" + jump_->key_ed25519() + "'";
    write_script(dir / "bin", "ssh", ssh + " \"$@\"");
    ScopedEnv path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
    ConnectParams p = target("password");
    p.host = c.host;
    p.port = recorder.port();
    p.user = "rec.user";
    p.password = kTargetSecret;
    p.tunnel = jump("password");
    p.tunnel.password = c.hop_asks ? jump_->password() : kHopSecret;
    start(p);
    ::testing::AssertionResult logged_in = sink().wait_output(p.id, "logged in as rec.user");
    std::vector<std::string> sent = recorder.secrets();
    ASSERT_TRUE(logged_in) << "what the target was sent: " << ::testing::PrintToString(sent);
    ASSERT_TRUE(sink().wait_disconnect(p.id));
    EXPECT_EQ(sent, std::vector<std::string>{std::string(c.method) + "\t" + kTargetSecret})
        << "what the target was sent: " << ::testing::PrintToString(sent)
        << "; output: " << skelvane::testing::tail_of(sink().output(p.id));
    std::string out = sink().output(p.id);
    // ssh names the account it asks for: the hop's and the target's prompts, as ssh prints them.
    EXPECT_EQ(out.find(jump_->user() + "@127.0.0.1's password: ") != std::string::npos, c.hop_asks) << out;
    const std::string who = "rec.user@" + c.named;
    EXPECT_NE(
        out.find(std::string(c.method) == "password" ? who + "'s password: " : "(" + who + ") Password: "),
        std::string::npos)
        << out;
  }
}

TEST_F(SshSession, RemoteProgramPrintingPasswordGetsNothing) {
  // Log in by key through a wrapper, so the stored password is still pending once the remote
  // shell runs; ssh keeps the local terminal raw there. The remote program prints the very prompt
  // ssh would show for the target's login (built from pieces, so the echoed command line does not
  // hold it) and reads a line, which the test types once the prompt has come: a password typed at
  // the prompt would have come first.
  std::string dir = (home_->root() / "keyed-bin").string();
  write_script(dir, "ssh",
               "exec /usr/bin/ssh -o UserKnownHostsFile=" + target_->known_hosts() +
                   " -o IdentityFile=" + target_->key_ed25519() + " \"$@\"");
  ScopedEnv path("PATH", dir + ":" + std::getenv("PATH"));
  ConnectParams p = target("password");
  start(p);
  ASSERT_TRUE(sink().wait_output(p.id, "$ "));
  ASSERT_EQ(sink().output(p.id).find("password:"), std::string::npos) << "not a key login";
  const std::string prompt = target_->user() + "@127.0.0.1's password: ";
  write_to_server(p.id,
                  "u=" + target_->user() +
                      "; printf '%s@127.0.0.1%s' \"$u\" \"'s password: \"; read a; echo \"re\"\"ad[$a]\"\n",
                  state_);
  ASSERT_TRUE(sink().wait_output(p.id, prompt));
  write_to_server(p.id, "by-hand\n", state_);
  ASSERT_TRUE(sink().wait_output(p.id, "read["));
  std::string out = sink().output(p.id);
  EXPECT_NE(out.find("read[by-hand]"), std::string::npos) << out;
  EXPECT_EQ(out.find(target_->password()), std::string::npos) << out;
}

}  // namespace
}  // namespace skelvane::terminal::test
