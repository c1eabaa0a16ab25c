// The host-key store's lines as OpenSSH writes them, against the real server's key: revoked
// keys, wildcards and negation, hashed names, markers this program does not use.
#include "sftp/host_keys.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sftp_test_support.h"

namespace skelvane::sftp::test {
namespace {

// "TYPE BASE64" of a server's host key, from its .pub file.
std::string key_of(const testing::LoopbackSshd& sshd) {
  // Reading two words leaves out the comment that may follow the key in a .pub file.
  std::istringstream pub(read_file(sshd.host_key_pub()));
  std::string type, data;
  pub >> type >> data;
  return type + " " + data;
}

// Writes the store whole, its folder too (a program that has not connected yet has none).
void write_store(const std::string& text) {
  fs::create_directories(host_key_store_path().parent_path());
  write_file(host_key_store_path(), text);
  // ASSERT_EQ returns from this helper only, not from the calling test, and needs a function
  // returning void.
  ASSERT_EQ(read_file(host_key_store_path()), text);
}

// The host field OpenSSH's own `ssh-keygen -H` writes for `name`.
std::string openssh_hashed(const std::string& name, const std::string& key) {
  fs::path file = local_scratch("hashed") / "known_hosts";
  write_file(file, name + " " + key + "\n");
  // -H rewrites the file in place, so the result is read back from the same path. The salt is
  // random, so the field differs on each call and cannot be a fixed string in the table of cases.
  std::string command = "ssh-keygen -q -H -f '" + file.string() + "' >/dev/null 2>&1";
  // Throws because a gtest ASSERT cannot be used in a function that returns a value.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ssh-keygen -H failed: " + command);
  std::istringstream hashed(read_file(file));
  std::string field;
  hashed >> field;
  if (!field.starts_with("|1|")) throw std::runtime_error("ssh-keygen -H wrote " + read_file(file));
  return field;
}

// An outcome joins two observations, the connect's error text and the store's bytes afterwards, so
// a right answer with a wrong write is not mistaken for a pass.
enum class Outcome { kRevoked, kChanged, kKnown, kStored };

// Gives the comparison words to print, so a failing case reads as an outcome rather than a number.
const char* text_of(Outcome o) {
  switch (o) {
    case Outcome::kRevoked:
      return "refused as revoked";
    case Outcome::kChanged:
      return "refused as changed";
    case Outcome::kKnown:
      return "accepted, store unchanged";
    case Outcome::kStored:
      return "accepted and stored";
  }
  return "?";
}

// What a connect did to a store that held `before`.
Outcome seen(const std::string& error, const std::string& before, const std::string& after,
             const std::string& stored_line) {
  // Both refusals also require an untouched store. A refusal that wrote something matches none of
  // the four tests and ends in the failure below.
  if (error.starts_with("호스트 키가 폐기되었습니다: ") && after == before) return Outcome::kRevoked;
  if (error.starts_with("호스트 키가 바뀌었습니다: ") && after == before) return Outcome::kChanged;
  if (error.empty() && after == before) return Outcome::kKnown;
  // Acceptance of a new key has to append exactly one line and keep all earlier text byte for
  // byte.
  if (error.empty() && after == before + stored_line) return Outcome::kStored;
  ADD_FAILURE() << "connect answered \"" << error << "\"; store before:\n" << before << "after:\n" << after;
  // Only fills the return type: the failure is already recorded, even if the case expected kKnown.
  return Outcome::kKnown;
}

TEST(SftpHostKeys, StoreLinesAsOpenSshReadsThem) {
  auto& sshd = target_sshd();
  const std::string port = std::to_string(sshd.port());
  const std::string name = "[127.0.0.1]:" + port;
  const std::string key = key_of(sshd);
  const std::string other = key_of(jump_sshd());  // a real key of the same type, not this server's
  // With equal keys, the rows that tell this server's key from another one would prove nothing.
  ASSERT_NE(key, other);
  // The rows pin down precedence and matching. A revoked line wins even when a plain line for the
  // same key stands before it, but it counts only for its own key and a matching name. A negated
  // name beats the "*" beside it. Names match as a whole: with port 2222, the row with an extra 1
  // names port 12222 and so leaves the host unknown. Lines with other markers neither vouch for a
  // key nor make it a changed one.
  struct Case {
    std::string store;
    Outcome expected;
    // Rows that leave out the host connect to this one; the others use "localhost" in differing
    // case to show that case does not matter, hashed names included.
    std::string host = "127.0.0.1";
  } cases[] = {
      {"@revoked " + name + " " + key + "\n", Outcome::kRevoked},
      {name + " " + key + "\n@revoked " + name + " " + key + "\n", Outcome::kRevoked},
      {"@revoked " + name + " " + key + " revoked by hand\n" + name + " " + key + "\n", Outcome::kRevoked},
      {"@revoked " + openssh_hashed(name, key) + " " + key + "\n" + name + " " + key + "\n",
       Outcome::kRevoked},
      {"@revoked * " + key + "\n", Outcome::kRevoked},
      {"@revoked [127.0.0.?]:* " + key, Outcome::kRevoked},  // no newline at the end
      {"@revoked [LocalHost]:" + port + " " + key + "\n", Outcome::kRevoked, "localhost"},
      {"@revoked " + openssh_hashed("[localhost]:" + port, key) + " " + key + "\n", Outcome::kRevoked,
       "LocalHost"},
      {"@revoked " + name + " " + other + "\n" + name + " " + key + "\n", Outcome::kKnown},
      {"@revoked " + name + " " + other + "\n", Outcome::kStored},
      {"@revoked [127.0.0.1]:1 " + key + "\n", Outcome::kStored},
      {"@revoked ![127.0.0.1]:" + port + ",* " + key + "\n", Outcome::kStored},
      {"# @revoked " + name + " " + key + "\n", Outcome::kStored},
      {"[127.0.0.*]:" + port + " " + other + "\n", Outcome::kChanged},
      {"other.example,[LOCALHOST]:" + port + " " + other + "\n", Outcome::kChanged, "localhost"},
      {"* " + key + "\n", Outcome::kKnown},
      {"![127.0.0.1]:" + port + ",* " + other + "\n", Outcome::kStored},
      {"[127.0.0.1]:1" + port + " " + other + "\n", Outcome::kStored},
      {"@cert-authority " + name + " " + other + "\n", Outcome::kStored},
      {"@cert-authority * " + key + "\n", Outcome::kStored},
      {"@unknown-marker " + name + " " + other + "\n", Outcome::kStored},
  };
  fs::path store = host_key_store_path();
  for (const Case& c : cases) {
    // Rewritten for each row, so a line stored by one case cannot affect the next.
    write_store(c.store);
    auto params = password_params(sshd);
    params.host = c.host;
    Client client;
    std::string error = client.connect(params);
    // A store whose last line has no newline would need one first, or the new entry would run into
    // that line.
    std::string stored_line =
        (c.store.ends_with('\n') ? "" : "\n") + known_hosts_name(c.host, sshd.port()) + " " + key + "\n";
    Outcome outcome = seen(error, c.store, read_file(store), stored_line);
    EXPECT_EQ(text_of(outcome), std::string(text_of(c.expected))) << "connecting to " << c.host << " with\n"
                                                                  << c.store;
    // A refused key must leave no connection in the table, whichever refusal it was.
    if (!error.empty()) {
      EXPECT_EQ(client.list_error("/"), "SFTP 미연결");
    }
  }
  fs::remove(store);
}

// The jump host's leg refuses its revoked key too, with that leg's prefix.
TEST(SftpHostKeys, ARevokedJumpHostKeyRefusesTheTunnel) {
  auto& jump = jump_sshd();
  fs::path store = host_key_store_path();
  const std::string before =
      "@revoked [127.0.0.1]:" + std::to_string(jump.port()) + " " + key_of(jump) + "\n";
  // The store names only the jump host, so the target's key plays no part in the refusal.
  write_store(before);
  ConnectParams params = key_params(target_sshd(), target_sshd().key_ed25519(), 22);
  params.tunnel.enabled = true;
  params.tunnel.host = "127.0.0.1";
  params.tunnel.port = jump.port();
  params.tunnel.user = jump.user();
  params.tunnel.password = jump.password();
  Client client;
  std::string error = client.connect(params);
  // The tunnel prefix comes before the same text a direct connect gives, and the port is the jump
  // host's, not the target's.
  EXPECT_TRUE(error.starts_with("터널 연결 실패: 호스트 키가 폐기되었습니다: 127.0.0.1:" +
                                std::to_string(jump.port())))
      << error;
  // Nothing may be added for either leg: the jump host was refused, and the target behind it was
  // not accepted.
  EXPECT_EQ(read_file(store), before);
  fs::remove(store);
}

}  // namespace
}  // namespace skelvane::sftp::test
